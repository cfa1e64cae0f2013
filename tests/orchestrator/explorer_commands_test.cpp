// The database explorer's commands without a server: the refusals without a
// database, and HeidiSQL started through the stand-in.

#include "orchestrator/explorer_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "support/pe_image.h"
#include "support/standin.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using qro::test::StateFixture;

// The refusal every explorer request and every HeidiSQL start gets while the orchestrator has no
// database context; the fixture starts without one.
constexpr std::string_view kNoDatabase = "La base de données doit être démarrée.";

// Wraps a text as the error alternative of SqlOutcome, so that whole outcomes can be compared with
// ==.
SqlOutcome error(std::string_view text) { return SqlOutcome{SqlOutcome::Error{std::string(text)}}; }

TEST(ExplorerCommands, WithoutADatabaseEachRequestGetsTheRefusalAndKeepsWhatItShows) {
    StateFixture f;
    TablePage previous;
    previous.database_name = "tbcmangos";
    previous.table_name = "creature";
    previous.total = 7;
    // Seeds a list, a page and the write flag so that the test can tell which fields each refusal
    // changes and which it leaves as they were.
    f.o.status.shared().with_lock([&](DirectFields& s) {
        s.table_list = {"tbcmangos", {"creature"}};
        s.table_page = previous;
        s.sql_write_done = true;
    });

    // The page and table list refusals are the grid's errors; the statements' are their outcome.
    dispatch_command(f.o, Command{Command::LoadTablePage{"tbcmangos", "item", "", std::nullopt, 0}});
    // The refusal is set off the dispatching thread, so the status is only read once the explorer
    // has finished.
    ASSERT_TRUE(f.finish_explorer());
    auto s = f.status();
    EXPECT_EQ(s.browse_error, kNoDatabase);
    EXPECT_FALSE(s.sql_outcome);
    // A refused page keeps the page that was shown, but clears sql_write_done, which was true
    // before.
    EXPECT_EQ(s.table_page, previous);
    EXPECT_FALSE(s.sql_write_done);

    // A statement's refusal goes to sql_outcome, sets sql_write_done and is the only request kind
    // here that writes a log line: "SQL (database) ERREUR : text".
    dispatch_command(f.o, Command{Command::ExecuteStatement{"tbccharacters", "DELETE FROM characters"}});
    ASSERT_TRUE(f.finish_explorer());
    s = f.status();
    EXPECT_EQ(s.sql_outcome, error(kNoDatabase));
    EXPECT_TRUE(s.sql_write_done);
    EXPECT_EQ(f.log(), std::vector<std::string>{"SQL (tbccharacters) ERREUR : La base de données doit être démarrée."});

    // Clears the statement's outcome and the page's error so that the checks below see only what
    // ListTables sets.
    f.o.status.shared().with_lock([](DirectFields& st) {
        st.sql_outcome.reset();
        st.browse_error.reset();
    });
    dispatch_command(f.o, Command{Command::ListTables{"tbcmangos"}});
    ASSERT_TRUE(f.finish_explorer());
    EXPECT_EQ(f.status().browse_error, kNoDatabase);
    EXPECT_FALSE(f.status().sql_outcome);
    EXPECT_EQ(f.status().table_list, (TableList{"tbcmangos", {"creature"}}));

    // Only the outcome is cleared: RunQuery's refusal goes there, so browse_error can keep what
    // ListTables left.
    f.o.status.shared().with_lock([](DirectFields& st) { st.sql_outcome.reset(); });
    dispatch_command(f.o, Command{Command::RunQuery{"tbcmangos", "SELECT 1"}});
    ASSERT_TRUE(f.finish_explorer());
    EXPECT_EQ(f.status().sql_outcome, error(kNoDatabase));
    // Only the write is logged; none of them is a notice.
    EXPECT_EQ(f.log().size(), 1u);
    EXPECT_FALSE(f.status().notice);
}

// The grid's cell update, row delete and row insert each name a database, so each gets the same
// refusal, write flag and log line as ExecuteStatement.
TEST(ExplorerCommands, TheGridsWritesWithoutADatabaseAreRefusedAsStatementsAre) {
    const Command writes[] = {
        {Command::UpdateCell{"tbccharacters", "characters", {{"guid", "1"}}, "name", "Ann"}},
        {Command::DeleteRow{"tbcmangos", "creature", {{"guid", "7"}}}},
        {Command::InsertRow{"tbcrealmd", "account", {"id", "username"}, {"", "ANN"}}},
    };
    for (const Command& write : writes) {
        // A fresh fixture for each write, so that the log holds exactly that write's line.
        StateFixture f;
        dispatch_command(f.o, write);
        ASSERT_TRUE(f.finish_explorer());
        const auto s = f.status();
        EXPECT_EQ(s.sql_outcome, error(kNoDatabase));
        EXPECT_TRUE(s.sql_write_done);
        ASSERT_EQ(f.log().size(), 1u);
        // The database name differs for each write (tbccharacters, tbcmangos, tbcrealmd), so only
        // the line's two ends are compared.
        EXPECT_TRUE(f.log()[0].starts_with("SQL (tb")) << f.log()[0];
        EXPECT_TRUE(f.log()[0].ends_with(") ERREUR : La base de données doit être démarrée.")) << f.log()[0];
    }
}

class HeidiSql : public ::testing::Test {
protected:
    void SetUp() override {
        test::install_standin(bin_ / "wine");
        // The context holds the application user and password first, then a third value that the
        // expected arguments never carry.
        f_.o.services.db_context = database::DbContext{f_.root.path(), {"mangos", "app-Pw-42", "root-Pw-4242"}};
    }
    fs::path exe() const { return paths::resolve_heidisql_exe(f_.root.path()); }
#ifdef _WIN32
    // Started directly there: a program of Windows' own.
    void install() const { test::install_standin(exe()); }
#else
    void install() const { test::write_file(exe(), test::make_pe_image(std::nullopt).bytes); }
#endif

    test::ScratchDir tools_;
    fs::path bin_ = tools_ / "bin";
    test::EnvOverride path_{"PATH", bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    StateFixture f_;
};

TEST_F(HeidiSql, StartsOnTheLocalDatabaseAsTheApplicationUser) {
    install();
    dispatch_command(f_.o, Command{Command::OpenHeidiSql{}});
    ASSERT_TRUE(test::wait_until([&] { return !test::read_standin_calls(exe()).empty(); }));
    const auto calls = test::read_standin_calls(exe());
    ASSERT_EQ(calls.size(), 1u);
    // Host, port, the application user and password, and all four databases joined by semicolons.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-n=0", "-h=127.0.0.1", "-P=3317", "-u=mangos", "-p=app-Pw-42",
                                                       "-db=tbccharacters;tbcrealmd;tbcmangos;tbclogs"}));
    EXPECT_EQ(fs::path(calls[0].cwd), exe().parent_path());
    EXPECT_EQ(f_.log(), std::vector<std::string>{"HeidiSQL ouvert"});
    EXPECT_FALSE(f_.status().notice);
}

TEST_F(HeidiSql, MissingToolOrDatabaseIsANoticeAndAFailedStartALogLine) {
    // A folder of that name is not the tool; it is named before the missing database.
    fs::create_directories(exe());
    // With neither the tool nor a context, the notice names the tool.
    f_.o.services.db_context.reset();
    dispatch_command(f_.o, Command{Command::OpenHeidiSql{}});
    EXPECT_EQ(f_.status().notice, (Notice{platform::shown_path_text("HeidiSQL n'est pas installé dans Tools/HeidiSQL."),
                                          NoticePage::Database, NoticeKind::Refused}));
    // Removes the empty folder so that install() can write the tool's file at that path.
    fs::remove(exe());

    install();
    dispatch_command(f_.o, Command{Command::OpenHeidiSql{}});
    EXPECT_EQ(f_.status().notice, (Notice{std::string(kNoDatabase), NoticePage::Database, NoticeKind::Refused}));
    // Neither refusal writes a log line.
    EXPECT_TRUE(f_.log().empty());

#ifndef _WIN32  // the tool starts through wine on Linux only
    // Without wine on the way the tool cannot start.
    f_.o.services.db_context = database::DbContext{f_.root.path(), {"mangos", "p", "r"}};
    // PATH now holds only a folder without wine, so the start itself fails.
    test::EnvOverride no_wine("PATH", (tools_ / "empty").string());
    dispatch_command(f_.o, Command{Command::OpenHeidiSql{}});
    // A failed start is a log line with a reason after the prefix; wine never ran, so the tool
    // records no call.
    ASSERT_EQ(f_.log().size(), 1u);
    EXPECT_TRUE(f_.log()[0].starts_with("HeidiSQL : ")) << f_.log()[0];
    EXPECT_GT(f_.log()[0].size(), std::string_view("HeidiSQL : ").size());
    EXPECT_TRUE(test::read_standin_calls(exe()).empty());
#endif
}

}  // namespace
}  // namespace qro::orchestrator
