// The realm row and the random-bot purge against the sample databases.

#include <gtest/gtest.h>

#include "database/realm.h"
#include "support/mariadb_fixture.h"

using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;
using Row = std::vector<std::optional<std::string>>;

namespace {

// Every test here starts from the sample databases, so the tbcrealmd and tbccharacters tables
// already exist with their columns.
class Realm : public test::MariadbTest {
protected:
    Realm() : test::MariadbTest(test::StartingData::SampleDatabases) {}
};

}  // namespace

TEST_F(Realm, RegisteringTwiceLeavesOneCorrectedRow) {
    // The dump's realm 1 has another name and port; its own settings stay.
    sql("UPDATE tbcrealmd.realmlist SET timezone=8, realmflags=2, address='10.0.0.1' WHERE id=1");
    // Realm 2 must come through untouched; the expected count of two rows shows that realm 1 is
    // corrected in place and never added a second time.
    sql("INSERT INTO tbcrealmd.realmlist (id, name, port) VALUES (2, 'Autre', 9000)");
    ASSERT_TRUE(register_realm(ctx_));
    // Registering again over the row the first call wrote must still succeed, so registration can
    // be repeated.
    auto r = register_realm(ctx_);
    ASSERT_TRUE(r) << r.error();
    auto rows = sql("SELECT id, name, address, port, icon, realmflags, timezone, allowedSecurityLevel, population, "
                    "realmbuilds FROM tbcrealmd.realmlist ORDER BY id")
                    .rows;
    ASSERT_EQ(rows.size(), 2u);
    // Name, address, port and realmbuilds are rewritten, while realmflags 2 and timezone 8 from
    // the update above stay as they were.
    EXPECT_EQ(rows[0], (Row{"1", "Quillmere Orvane", "127.0.0.1", "8087", "0", "2", "8", "0", "0", "8606"}));
    EXPECT_EQ(rows[1][1], "Autre");

    // A new realm 1 gets every value.
    sql("DELETE FROM tbcrealmd.realmlist WHERE id=1");
    ASSERT_TRUE(register_realm(ctx_));
    rows = sql("SELECT id, name, address, port, icon, realmflags, timezone, allowedSecurityLevel, population, "
               "realmbuilds FROM tbcrealmd.realmlist WHERE id=1")
               .rows;
    ASSERT_EQ(rows.size(), 1u);
    // A row created from nothing takes realmflags 0 and timezone 1, against the 2 and 8 that the
    // existing row kept above.
    EXPECT_EQ(rows[0], (Row{"1", "Quillmere Orvane", "127.0.0.1", "8087", "0", "0", "1", "0", "0", "8606"}));
}

TEST_F(Realm, PurgeRemovesRandomBotsTheirCharactersAndTheGuildsTheyLed) {
    // The two RNDBOT accounts are the bots; account 12 must survive along with its characters 14
    // and 15.
    sql("INSERT INTO tbcrealmd.account (id, username) VALUES (10,'RNDBOT1'), (11,'RNDBOT2'), (12,'Joueur')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES "
        "(11,10,'BotA'), (12,10,'BotB'), (13,11,'BotC'), (14,12,'Humain'), (15,12,'Humaine')");
    // Guild 3, led by a bot, goes on under its human member; guild 4 had lost its leader before.
    sql("INSERT INTO tbccharacters.guild VALUES (1,'Des bots',11), (2,'Des joueurs',14), (3,'Mixte',12), "
        "(4,'Orpheline',99)");
    // Guild 3's only human member, 15, sits at rank 4; after the purge it must lead the guild at
    // rank 0.
    sql("INSERT INTO tbccharacters.guild_member (guildid, guid, `rank`) VALUES (1,11,0), (1,13,0), (2,14,0), "
        "(3,12,0), (3,15,4)");
    sql("INSERT INTO tbccharacters.guild_rank VALUES (1,0,'Chef'), (2,0,'Chef'), (3,0,'Chef'), (4,0,'Chef')");
    // Character 14 is listed as a bot yet belongs to the human account: it stays, but its bot row
    // goes, as the empty table checked below shows.
    sql("INSERT INTO tbccharacters.ai_playerbot_random_bots (owner, bot, time) VALUES (0,11,0), (0,14,0)");
    sql("INSERT INTO tbccharacters.item_instance (guid, owner_guid) VALUES (1,11), (2,14)");

    auto purged = purge_random_bots(ctx_);
    ASSERT_TRUE(purged) << purged.error();
    // Three is the number of characters removed (11, 12 and 13), not the number of accounts, which
    // is two.
    EXPECT_EQ(*purged, 3u);
    EXPECT_EQ(column("SELECT username FROM tbcrealmd.account"), Strings{"Joueur"});
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.characters ORDER BY guid"), (Strings{"14", "15"}));
    // Guild 1 had only bot members and guild 4's leader no longer exists, so both go; guild 3
    // passes to character 15.
    EXPECT_EQ(column("SELECT CONCAT(guildid,':',leaderguid) FROM tbccharacters.guild ORDER BY guildid"),
              (Strings{"2:14", "3:15"}));
    EXPECT_EQ(column("SELECT CONCAT(guid,':',`rank`) FROM tbccharacters.guild_member ORDER BY guid"),
              (Strings{"14:0", "15:0"}));
    EXPECT_EQ(column("SELECT guildid FROM tbccharacters.guild_rank ORDER BY guildid"), (Strings{"2", "3"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.ai_playerbot_random_bots"), Strings{"0"});
    // Item 1 belonged to bot character 11 and is removed with it.
    EXPECT_EQ(column("SELECT owner_guid FROM tbccharacters.item_instance"), Strings{"14"});

    // Nothing left to purge: still succeeds.
    purged = purge_random_bots(ctx_);
    ASSERT_TRUE(purged) << purged.error();
    // A second run finds no bot account and reports zero removed.
    EXPECT_EQ(*purged, 0u);
}

// The purge is whole or not at all: without the bot table, or on a failure
// after the accounts have gone, every account, character and bot row stays.
TEST_F(Realm, APurgeThatCannotEndLeavesEveryBot) {
    sql("INSERT INTO tbcrealmd.account (id, username) VALUES (10,'RNDBOT1'), (11,'RNDBOT2'), (12,'Joueur')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (11,10,'BotA'), (13,11,'BotC'), "
        "(14,12,'Humain')");
    sql("INSERT INTO tbccharacters.ai_playerbot_random_bots (owner, bot, time) VALUES (0,11,0)");
    // Checks that accounts and characters are exactly as inserted; both failed purges below call
    // it.
    const auto unchanged = [&] {
        EXPECT_EQ(column("SELECT username FROM tbcrealmd.account ORDER BY id"),
                  (Strings{"RNDBOT1", "RNDBOT2", "Joueur"}));
        EXPECT_EQ(column("SELECT guid FROM tbccharacters.characters ORDER BY guid"), (Strings{"11", "13", "14"}));
    };

    // The last statements fail: a view that names a guild cannot be deleted from.
    sql("CREATE VIEW tbccharacters.vue_guildes AS SELECT 1 AS guildid");
    auto purged = purge_random_bots(ctx_);
    ASSERT_FALSE(purged);
    // The error is the failing statement's text, followed by the note that no bot was removed.
    EXPECT_TRUE(purged.error().ends_with("(aucun bot n'a été supprimé)")) << purged.error();
    unchanged();
    // The bot table's row survives as well, so the whole purge was undone, not just the account
    // deletions.
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.ai_playerbot_random_bots"), Strings{"1"});

    sql("DROP VIEW tbccharacters.vue_guildes");
    // With the view gone, only the missing bot table stops the purge, and again nothing changes.
    sql("DROP TABLE tbccharacters.ai_playerbot_random_bots");
    purged = purge_random_bots(ctx_);
    ASSERT_FALSE(purged);
    EXPECT_EQ(
        purged.error(),
        "la table tbccharacters.ai_playerbot_random_bots des PlayerBots est absente : aucun bot n'a été supprimé");
    unchanged();
}
