// Counts and account deletion against the sample databases on a real server.

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// Fixture on the sample databases with two accounts whose characters, items, mail, guilds, groups
// and teams reach into each other. It adds three accounts that differ from one another only by a
// quote or an accent.
class Accounts : public test::MariadbTest {
protected:
    Accounts() : test::MariadbTest(test::StartingData::SampleDatabases) {}
    void SetUp() override {
        test::MariadbTest::SetUp();
        // A failed base SetUp leaves no server to insert into, so the rows are skipped.
        if (HasFatalFailure()) return;
        // Alice (5) has characters 101 and 102; Bob (6) has 201 to 203, and his
        // item, pet, corpse and petition carry the numbers 101 and 102 as their own ids.
        sql("INSERT INTO tbcrealmd.account (id, username) VALUES (5,'Alice'), (6,'Bob'), (7,'O''NEIL'), "
            "(8,'ONEIL'), (9,'Élise')");
        // Alice and Bob are both banned and both logged on, so the deletion must pick Alice's rows
        // by her account id.
        sql("INSERT INTO tbcrealmd.account_banned (account_id) VALUES (5), (6)");
        sql("INSERT INTO tbcrealmd.account_logons (accountId, ip) VALUES (5,'127.0.0.1'), (6,'127.0.0.1')");
        sql("INSERT INTO tbcrealmd.realmcharacters VALUES (1,5,2), (1,6,3)");
        // Alice is referrer in one row and referred in another; the row between Bob and account 1
        // does not involve her.
        sql("INSERT INTO tbcrealmd.account_raf VALUES (5,6), (1,5), (6,1)");
        const char* characters[] = {
            "characters (guid, account, name, online) VALUES (101,5,'Alice',1), (102,5,'Alicia',0), "
            "(201,6,'Bob',1), (202,6,'Bobby',0), (203,6,'Bobo',0)",
            // 502 is at auction, 600 in a mail to Alice, 601 in her mail to Bob, 800 and 801 in guild banks.
            "item_instance (guid, owner_guid) VALUES (500,101), (501,102), (502,0), (600,201), "
            "(101,201), (102,201), (601,201), (800,0), (801,0)",
            "item_loot (guid, owner_guid, itemid) VALUES (500,101,2589), (101,201,2589)",
            "character_inventory (guid, item) VALUES (101,500), (102,501), (201,101), (202,102)",
            "character_spell (guid, spell) VALUES (101,133), (201,133)",
            "character_social (guid, friend, flags) VALUES (101,201,1), (201,101,1), (202,102,2), "
            "(201,203,1)",
            "corpse (guid, player) VALUES (5,101), (102,201)",
            "character_pet (id, entry, owner) VALUES (7,416,102), (101,416,201)",
            "pet_aura (guid, spell) VALUES (7,1), (101,1)",
            "pet_spell (guid, spell) VALUES (7,3110), (101,3110)",
            "pet_spell_cooldown (guid, spell) VALUES (7,3110), (101,3110)",
            "creature_respawn (guid) VALUES (101)",
            "gameobject_respawn (guid) VALUES (102)",
            "mail (id, sender, receiver, has_items) VALUES (1,201,101,1), (2,101,201,1), (3,203,102,0)",
            "mail_items (mail_id, item_guid, receiver) VALUES (1,600,101), (2,601,201)",
            "petition (ownerguid, petitionguid, name, type) VALUES (101,700,'A',9), (201,101,'B',9)",
            "petition_sign (ownerguid, petitionguid, playerguid, player_account) VALUES "
            "(101,700,201,6), (101,700,202,6), (201,101,102,5), (201,101,203,6)",
            "auction (id, itemguid, itemowner) VALUES (1,502,101), (2,101,201)",
            // Guild 1 loses its leader (rank beats a lower guid; ties go to the lower
            // guid); guild 2 loses its only member.
            "guild (guildid, name, leaderguid) VALUES (1,'Premiere',101), (2,'Seule',102)",
            "guild_member (guildid, guid, `rank`) VALUES (1,101,0), (1,201,2), (1,203,1), (1,202,1), "
            "(2,102,0)",
            "guild_rank VALUES (1,0,'Chef'), (1,1,'Membre'), (2,0,'Chef')",
            "guild_bank_item (guildid, SlotId, item_guid) VALUES (1,0,801), (2,0,800)",
            // Group 1 loses its leader; group 2, led by Bob, is left with him alone.
            "`groups` (groupId, leaderGuid) VALUES (1,101), (2,203)",
            "group_member (groupId, memberGuid) VALUES (1,101), (1,202), (1,201), (2,203), (2,102)",
            "group_instance (leaderGuid, instance) VALUES (101,50), (203,51)",
            "arena_team (arenateamid, name, captainguid, type) VALUES (1,'Duo',101,2), (2,'Solo',102,3)",
            "arena_team_member (arenateamid, guid) VALUES (1,101), (1,202), (2,102)",
            "arena_team_stats (arenateamid) VALUES (1), (2)",
            "account_data (account, type, data) VALUES (5,0,'a'), (6,0,'b')",
            "character_tutorial (account) VALUES (5), (6)",
        };
        // Each entry is completed into an INSERT into tbccharacters.
        for (const char* rows : characters) sql(fmt::format("INSERT INTO tbccharacters.{}", rows));
    }

    // Checksums of every table of both databases.
    Strings checksums() {
        // The table list comes from information_schema in name order, so two calls line up table
        // by table.
        auto tables = column(
            "SELECT CONCAT(table_schema, '.', table_name) FROM information_schema.tables WHERE "
            "table_schema IN ('tbccharacters','tbcrealmd') ORDER BY 1");
        Strings sums;
        // One CHECKSUM TABLE statement covers every table; a missing checksum is written as NULL.
        for (const auto& row : sql(fmt::format("CHECKSUM TABLE {}", fmt::join(tables, ","))).rows)
            sums.push_back(fmt::format("{}={}", row[0].value_or(""), row[1].value_or("NULL")));
        return sums;
    }
};

}  // namespace

// Alice (5) has characters 101 and 102, so 2 is returned; every row tied to them goes, while Bob's
// rows that merely reuse 101 or 102 as their own ids stay.
TEST_F(Accounts, DeletingAnAccountLeavesWhatTheWorldServerLeaves) {
    // Typed in lower case, the name still finds Alice.
    auto deleted = delete_account(ctx_, "alice");
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, 2u);

    // A table, the columns to read, and the rows expected after the deletion.
    struct Expected {
        const char* table;
        const char* columns;
        Strings rows;
    };
    // Items 500 and 501 are Alice's, 502 is her auction, 600 is in mail to her and 800 is in the
    // bank of guild 2, which loses its only member; all go. 601, mailed by her to Bob, stays, as
    // do 801 in guild 1's bank and Bob's 101 and 102. Mails 1 and 3, sent to her, go; mail 2, sent
    // by her, stays.
    const Expected cases[] = {
        {"tbccharacters.characters", "guid", {"201", "202", "203"}},
        {"tbccharacters.item_instance", "guid", {"101", "102", "601", "801"}},
        {"tbccharacters.item_loot", "guid", {"101"}},
        {"tbccharacters.character_inventory", "guid", {"201", "202"}},
        {"tbccharacters.character_spell", "guid", {"201"}},
        {"tbccharacters.character_social", "guid,friend", {"201:203"}},
        {"tbccharacters.corpse", "guid,player", {"102:201"}},
        {"tbccharacters.character_pet", "id,owner", {"101:201"}},
        {"tbccharacters.pet_aura", "guid", {"101"}},
        {"tbccharacters.pet_spell", "guid", {"101"}},
        {"tbccharacters.pet_spell_cooldown", "guid", {"101"}},
        {"tbccharacters.creature_respawn", "guid", {"101"}},
        {"tbccharacters.gameobject_respawn", "guid", {"102"}},
        {"tbccharacters.mail", "id", {"2"}},
        {"tbccharacters.mail_items", "mail_id,item_guid", {"2:601"}},
        {"tbccharacters.petition", "ownerguid,petitionguid", {"201:101"}},
        {"tbccharacters.petition_sign", "petitionguid,playerguid", {"101:203"}},
        {"tbccharacters.auction", "id,itemguid", {"2:101"}},
        {"tbccharacters.guild", "guildid,leaderguid", {"1:202"}},
        {"tbccharacters.guild_member", "guid,`rank`", {"201:2", "202:0", "203:1"}},
        {"tbccharacters.guild_rank", "guildid,rid", {"1:0", "1:1"}},
        {"tbccharacters.guild_bank_item", "guildid,item_guid", {"1:801"}},
        {"tbccharacters.`groups`", "groupId,leaderGuid", {"1:201"}},
        {"tbccharacters.group_member", "groupId,memberGuid", {"1:201", "1:202"}},
        {"tbccharacters.group_instance", "leaderGuid,instance", {"201:50"}},
        {"tbccharacters.arena_team", "arenateamid,captainguid", {"1:202"}},
        {"tbccharacters.arena_team_member", "arenateamid,guid", {"1:202"}},
        {"tbccharacters.arena_team_stats", "arenateamid", {"1"}},
        {"tbccharacters.account_data", "account", {"6"}},
        {"tbccharacters.character_tutorial", "account", {"6"}},
        {"tbcrealmd.account", "id", {"6", "7", "8", "9"}},
        {"tbcrealmd.account_banned", "account_id", {"6"}},
        {"tbcrealmd.account_logons", "accountId", {"6"}},
        {"tbcrealmd.realmcharacters", "acctid", {"6"}},
        {"tbcrealmd.account_raf", "referrer,referred", {"6:1"}},
    };
    // Guild 1's new leader is 202: of 201 (rank 2), 202 and 203 (rank 1), the best rank wins, the
    // lower guid breaks the tie, and 202 gets rank 0. Group 1 and its instance pass to 201, group
    // 2 and team 2 are gone, and team 1's captain becomes 202, its only other member.
    for (const auto& c : cases)
        EXPECT_EQ(column(fmt::format("SELECT CONCAT_WS(':',{1}) FROM {0} ORDER BY {1}", c.table, c.columns)), c.rows)
            << c.table;
}

// Renaming a table makes the deletion fail when it reaches that table; the checksums show that
// neither database changed.
TEST_F(Accounts, AFailurePartWayLeavesBothDatabasesAsTheyWere) {
    // Taken once, before any failure, and compared after each one.
    const Strings before = checksums();
    // Tables reached after the guilds, groups and teams have already changed.
    for (const char* table : {"character_pet", "auction"}) {
        sql(fmt::format("RENAME TABLE tbccharacters.{0} TO tbccharacters.{0}_ailleurs", table));
        auto r = delete_account(ctx_, "Alice");
        // Renamed back before ASSERT_FALSE, so an assertion that returns early does not leave the
        // table missing.
        sql(fmt::format("RENAME TABLE tbccharacters.{0}_ailleurs TO tbccharacters.{0}", table));
        ASSERT_FALSE(r);
        // MariaDB's English text comes after what failed, in French.
        EXPECT_EQ(r.error(), fmt::format("la suppression du compte Alice a échoué, "
                                         "rien n'a été supprimé. Réponse de MariaDB : Table 'tbccharacters.{}' "
                                         "doesn't exist",
                                         table));
        // Guilds, groups and teams come before these tables, so equal checksums mean none of those
        // earlier changes remained.
        EXPECT_EQ(checksums(), before) << table;
    }
    // The account itself cannot be read: said as such, before MariaDB's words.
    sql("RENAME TABLE tbcrealmd.account TO tbcrealmd.account_ailleurs");
    const std::string unread =
        "la lecture du compte Alice dans tbcrealmd a échoué. Réponse de MariaDB : Table "
        "'tbcrealmd.account' doesn't exist";
    // Both functions report the same message when the account cannot be read.
    EXPECT_EQ(delete_account(ctx_, "Alice").error(), unread);
    EXPECT_EQ(account_password_stamp(ctx_, "Alice").error(), unread);
    // Restored before the checksum check, which covers this table too.
    sql("RENAME TABLE tbcrealmd.account_ailleurs TO tbcrealmd.account");
    EXPECT_EQ(checksums(), before);

    auto deleted = delete_account(ctx_, "Alice");
    ASSERT_TRUE(deleted) << deleted.error();
    // Alice still has both characters, so no failed attempt removed them.
    EXPECT_EQ(*deleted, 2u);
}

// Another program keeps a table locked: reading and deleting an account give up
// at their limit naming it (not with MariaDB's time-out), a stop ends them at
// once, and nothing is deleted.
TEST_F(Accounts, ALockedTableBoundsTheReadAndTheDeletionWhichNameIt) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    // Compared at the end, once the locks are lifted.
    const Strings before = checksums();
    // A second root session, apart from the tested functions' own connections, holds the locks.
    auto holder = connect_root(ctx_);
    ASSERT_TRUE(holder) << holder.error();
    // A one-second limit and no stop check.
    const ReadBounds second{1s, {}, 50ms};
    const std::string by_another =
        "par un autre programme (une session SQL : HeidiSQL, l'explorateur ou un autre outil)";

    // A WRITE lock keeps the reading of tbcrealmd.account waiting.
    ASSERT_TRUE(holder->execute("LOCK TABLES tbcrealmd.account WRITE"));
    auto asked = Clock::now();
    auto stamp = account_password_stamp(ctx_, "Alice", second);
    // The wait must stay within a few seconds of the one-second limit.
    EXPECT_LT(Clock::now() - asked, test::scaled(4s));
    ASSERT_FALSE(stamp);
    EXPECT_EQ(stamp.error(),
              "la lecture du compte Alice dans tbcrealmd a échoué : la table tbcrealmd.account est verrouillée " +
                  by_another);
    ASSERT_TRUE(holder->execute("UNLOCK TABLES"));

    // The deletion gets past the account and waits on the items of a guild it disbands.
    ASSERT_TRUE(holder->execute("LOCK TABLES tbccharacters.item_instance READ"));
    asked = Clock::now();
    // The READ lock lets other sessions read item_instance but blocks changes to it, so the
    // deletion gets past the account.
    auto deleted = delete_account(ctx_, "Alice", second);
    EXPECT_LT(Clock::now() - asked, test::scaled(4s));
    ASSERT_FALSE(deleted);
    // The message also tells the user how to free the table.
    EXPECT_EQ(deleted.error(),
              "la suppression du compte Alice a échoué, rien n'a été supprimé : la table tbccharacters.item_instance "
              "est verrouillée " +
                  by_another + " ; fermez cette session ou levez son verrou, puis recommencez");

    // However long the limit, a stop ends it at once.
    const auto stop_at = Clock::now() + 300ms;
    // The stop check turns true 300 ms in, long before the 600 s limit; the deletion must end
    // within about two seconds of it with kReadStopped.
    deleted = delete_account(ctx_, "Alice", ReadBounds{600s, [&] { return Clock::now() >= stop_at; }, 50ms});
    EXPECT_LT(Clock::now() - stop_at, test::scaled(2s));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), kReadStopped);
    ASSERT_TRUE(holder->execute("UNLOCK TABLES"));
    // Polls until the checksums match the starting ones, showing that both locked attempts changed
    // nothing.
    EXPECT_TRUE(test::wait_until([&] { return checksums() == before; }));
}

// Names are compared in upper case, as whole names, not by pattern or partial match.
TEST_F(Accounts, AccountsAreFoundByTheirExactNameWhateverTheCase) {
    // A quote is part of the name: O'NEIL is not ONEIL.
    auto deleted = delete_account(ctx_, "o'neil");
    ASSERT_TRUE(deleted) << deleted.error();
    // O'NEIL has no characters, so 0 is returned, and ONEIL (8) remains.
    EXPECT_EQ(*deleted, 0u);
    EXPECT_EQ(column("SELECT username FROM tbcrealmd.account WHERE id IN (7,8)"), Strings{"ONEIL"});

    // Only a to z are upper-cased in the typed name; the server upper-cases the stored one.
    auto accented = delete_account(ctx_, "élise");
    ASSERT_TRUE(accented) << accented.error();
    // Élise is found though only the ASCII letters of the typed name were upper-cased.
    EXPECT_EQ(column("SELECT id FROM tbcrealmd.account WHERE id=9"), Strings{});

    // A name made of quotes and SQL words is taken as a plain name and matches nothing.
    for (const char* name : {"inconnu", "x' OR '1'='1"}) {
        auto r = delete_account(ctx_, name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("compte {} introuvable", name));
    }
    // Five accounts were inserted and two deleted (7 and 9), leaving 3, so the other names deleted
    // nothing.
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbcrealmd.account"), Strings{"3"});
}

// While MariaDB runs the counts answer. Once it is stopped, the online count reads 0 and the bot
// count is absent. The other counts and every other operation fail on the root connection.
TEST_F(Accounts, CountsAnswerWhileTheServerRunsAndSayAbsentWhenItIsDown) {
    // An account named RNDBOT1 with one character, counted as a random bot's.
    sql("INSERT INTO tbcrealmd.account (id, username) VALUES (20,'RNDBOT1')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (20,20,'Bot')");
    // Characters 101 and 201 are the only ones marked online.
    EXPECT_EQ(count_online_characters(ctx_), 2u);
    // Accounts 5 to 9 plus 20 make 6; characters 101, 102 and 201 to 203 plus 20 also make 6.
    EXPECT_EQ(count_accounts(ctx_), 6u);
    EXPECT_EQ(count_characters(ctx_), 6u);
    EXPECT_EQ(count_random_bot_characters(ctx_), std::optional<std::uint64_t>(1));

    ASSERT_TRUE(stop_mariadb(ctx_, std::chrono::seconds(60), std::chrono::milliseconds(300)));
    // With the server down the online count gives 0 rather than an error.
    EXPECT_EQ(count_online_characters(ctx_), 0u);
    EXPECT_EQ(count_random_bot_characters(ctx_), std::nullopt);
    for (auto r : {count_accounts(ctx_), count_characters(ctx_)}) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("connexion SQL root : ")) << r.error();
    }
    // Each of these operations must fail up front with the same root connection prefix.
    std::vector<std::string> errors{
        delete_account(ctx_, "alice").error(),   register_realm(ctx_).error(),
        purge_random_bots(ctx_).error(),         find_missing_databases(ctx_).error(),
        find_incomplete_databases(ctx_).error(), install_databases(ctx_, {}, [](std::string_view) {}).error()};
    for (const auto& e : errors) EXPECT_TRUE(e.starts_with("connexion SQL root : ")) << e;
}
