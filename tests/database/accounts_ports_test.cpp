// Counts and account deletion against the sample databases on a real server.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/accounts.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "database/realm.h"
#include "platform/net.h"
#include "support/mariadb_fixture.h"

using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;

namespace {

class Accounts : public test::MariadbTest {
protected:
    void SetUp() override {
        test::MariadbTest::SetUp();
        if (HasFatalFailure()) return;
        install_sample_databases();
        // Player3 (id 5) has characters 1 to 3; Autre (id 6) has character 4, whose
        // items, pet and corpse carry the numbers 1 to 3 as their own ids.
        sql("INSERT INTO tbcrealmd.account (id, username) VALUES (5,'Player3'), (6,'Autre'), (7,'O''NEIL'), "
            "(8,'ONEIL'), (9,'Élise')");
        sql("INSERT INTO tbcrealmd.account_banned (account_id) VALUES (5), (6)");
        sql("INSERT INTO tbcrealmd.account_logons (accountId, ip) VALUES (5,'127.0.0.1'), (6,'127.0.0.1')");
        sql("INSERT INTO tbcrealmd.realmcharacters VALUES (1,5,3), (1,6,1)");
        sql("INSERT INTO tbccharacters.characters (guid, account, name, online) VALUES "
            "(1,5,'Un',1), (2,5,'Deux',0), (3,5,'Trois',0), (4,6,'Quatre',1)");
        sql("INSERT INTO tbccharacters.item_instance (guid, owner_guid) VALUES (1,4), (2,4), (3,4), "
            "(100,1), (101,2), (102,3)");
        sql("INSERT INTO tbccharacters.character_inventory (guid, item) VALUES (1,100), (2,101), (3,102), (4,1)");
        sql("INSERT INTO tbccharacters.character_spell (guid, spell) VALUES (1,133), (3,133), (4,133)");
        sql("INSERT INTO tbccharacters.pet_aura (guid, spell) VALUES (2,1)");
        sql("INSERT INTO tbccharacters.corpse (guid, player) VALUES (3,4)");
        sql("INSERT INTO tbccharacters.creature_respawn (guid) VALUES (1)");
        sql("INSERT INTO tbccharacters.gameobject_respawn (guid) VALUES (2)");
        sql("INSERT INTO tbccharacters.guild_member (guildid, guid) VALUES (1,2), (1,4)");
    }
};

}  // namespace

TEST_F(Accounts, DeletingAnAccountRemovesOnlyWhatBelongsToItsCharacters) {
    auto deleted = delete_account(ctx_, "player3");
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, 3u);
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.characters"), Strings{"4"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.item_instance ORDER BY guid"), (Strings{"1", "2", "3"}));
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.character_inventory"), Strings{"4"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.character_spell"), Strings{"4"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.guild_member"), Strings{"4"});
    // Not characters: another character's pet and corpse, the world's spawns.
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.pet_aura"), Strings{"2"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.corpse"), Strings{"3"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.creature_respawn"), Strings{"1"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.gameobject_respawn"), Strings{"2"});

    EXPECT_EQ(column("SELECT id FROM tbcrealmd.account WHERE id IN (5,6)"), Strings{"6"});
    EXPECT_EQ(column("SELECT account_id FROM tbcrealmd.account_banned"), Strings{"6"});
    EXPECT_EQ(column("SELECT accountId FROM tbcrealmd.account_logons"), Strings{"6"});
    EXPECT_EQ(column("SELECT acctid FROM tbcrealmd.realmcharacters"), Strings{"6"});
}

TEST_F(Accounts, AccountsAreFoundByTheirExactNameWhateverTheCase) {
    // A quote is part of the name: O'NEIL is not ONEIL.
    auto deleted = delete_account(ctx_, "o'neil");
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, 0u);
    EXPECT_EQ(column("SELECT username FROM tbcrealmd.account WHERE id IN (7,8)"), Strings{"ONEIL"});

    // Only a to z are upper-cased in the typed name; the server upper-cases the stored one.
    auto accented = delete_account(ctx_, "élise");
    ASSERT_TRUE(accented) << accented.error();
    EXPECT_EQ(column("SELECT id FROM tbcrealmd.account WHERE id=9"), Strings{});

    for (const char* name : {"inconnu", "x' OR '1'='1"}) {
        auto r = delete_account(ctx_, name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("compte {} introuvable", name));
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbcrealmd.account"), Strings{"3"});
}

TEST_F(Accounts, CountsAnswerWhileTheServerRunsAndSayAbsentWhenItIsDown) {
    sql("INSERT INTO tbcrealmd.account (id, username) VALUES (20,'RNDBOT1')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (20,20,'Bot')");
    EXPECT_EQ(count_online_characters(ctx_), 2u);
    EXPECT_EQ(count_accounts(ctx_), 6u);
    EXPECT_EQ(count_characters(ctx_), 5u);
    EXPECT_EQ(count_random_bot_characters(ctx_), std::optional<std::uint64_t>(1));

    ASSERT_TRUE(stop_mariadb(ctx_, std::chrono::seconds(60)));
    EXPECT_EQ(count_online_characters(ctx_), 0u);
    EXPECT_EQ(count_random_bot_characters(ctx_), std::nullopt);
    for (auto r : {count_accounts(ctx_), count_characters(ctx_)}) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("connexion SQL root : ")) << r.error();
    }
    std::vector<std::string> errors{delete_account(ctx_, "player3").error(), register_realm(ctx_).error(),
                                    purge_random_bots(ctx_).error(), find_missing_databases(ctx_).error(),
                                    find_incomplete_databases(ctx_).error(),
                                    install_databases(ctx_, {}, [](std::string_view) {}).error()};
    for (const auto& e : errors) EXPECT_TRUE(e.starts_with("connexion SQL root : ")) << e;
}
