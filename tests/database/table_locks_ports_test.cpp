// Which tables another session keeps locked, as each use of them finds it,
// against a real server.

#include <gtest/gtest.h>

#include "database/table_locks.h"
#include "support/mariadb_fixture.h"

using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;

namespace {

class TableLocks : public test::MariadbTest {
protected:
    TableLocks() : test::MariadbTest(test::StartingData::SampleDatabases) {}
};

// A read lock lets a dump through but no change; a transaction that read a
// table holds off only its replacement; a write lock holds off everything.
TEST_F(TableLocks, EachUseIsHeldOffByTheLocksThatWouldHoldItsWork) {
    const struct Case {
        Strings held;
        Strings read, write, replace;
    } cases[] = {
        {{"LOCK TABLES tbcrealmd.account READ"}, {}, {"tbcrealmd.account"}, {"tbcrealmd.account"}},
        {{"LOCK TABLES tbcrealmd.account WRITE, tbcrealmd.realmcharacters WRITE"},
         {"tbcrealmd.account", "tbcrealmd.realmcharacters"},
         {"tbcrealmd.account", "tbcrealmd.realmcharacters"},
         {"tbcrealmd.account", "tbcrealmd.realmcharacters"}},
        {{"START TRANSACTION", "SELECT COUNT(*) FROM tbcrealmd.account"}, {}, {}, {"tbcrealmd.account"}},
        {{}, {}, {}, {}},
    };
    const TablesOf realm[] = {{"tbcrealmd", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.empty() ? "nothing held" : c.held.back());
        auto holder = connect_root(ctx_);
        ASSERT_TRUE(holder) << holder.error();
        for (const auto& statement : c.held) ASSERT_TRUE(holder->query(statement)) << statement;
        auto conn = connect_root(ctx_);
        ASSERT_TRUE(conn) << conn.error();
        for (const auto& [use, expected] :
             {std::pair{TableUse::Read, c.read}, {TableUse::Write, c.write}, {TableUse::Replace, c.replace}}) {
            auto locked = tables_locked_by_others(*conn, use, realm);
            ASSERT_TRUE(locked) << locked.error();
            EXPECT_EQ(*locked, expected) << static_cast<int>(use);
        }
    }
}

// Named tables are looked at alone, one that does not exist passing for free;
// the text names one table, several, or the database when none was found.
TEST_F(TableLocks, NamedTablesAndTheTextThatNamesThem) {
    auto holder = connect_root(ctx_);
    ASSERT_TRUE(holder) << holder.error();
    ASSERT_TRUE(holder->execute("LOCK TABLES tbcrealmd.account READ, tbccharacters.characters READ"));
    const TablesOf named[] = {{"tbcrealmd", {"realmcharacters", "absente", "account"}},
                              {"tbccharacters", {"characters"}}};
    auto locked = find_locked_tables(ctx_, TableUse::Write, named, {std::chrono::seconds(5)});
    ASSERT_TRUE(locked) << locked.error();
    EXPECT_EQ(*locked, (Strings{"tbcrealmd.account", "tbccharacters.characters"}));

    const std::string by = " par un autre programme (une session SQL : HeidiSQL, l'explorateur ou un autre outil)";
    EXPECT_EQ(locked_tables_text(*locked, "tbcrealmd"),
              "les tables tbcrealmd.account, tbccharacters.characters sont verrouillées" + by);
    EXPECT_EQ(locked_tables_text({"tbcrealmd.account"}, "tbcrealmd"),
              "la table tbcrealmd.account est verrouillée" + by);
    EXPECT_EQ(locked_tables_text({}, "tbcrealmd"), "une table de tbcrealmd est verrouillée" + by);
}

}  // namespace
