// The database explorer's commands against a real server: what each leaves in
// the status and the log.

#include "orchestrator/explorer_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "database/databases.h"
#include "database/explorer.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "support/mariadb_fixture.h"

namespace qro::orchestrator {
namespace {

using Strings = std::vector<std::string>;

class ExplorerCommands : public test::MariadbTest {
protected:
    void SetUp() override {
        test::MariadbTest::SetUp();
        if (HasFatalFailure()) return;
        auto r = database::install_databases(ctx_, {"tbcmangos"}, [](std::string_view) {});
        ASSERT_TRUE(r) << r.error();
        sql("CREATE TABLE tbcmangos.t (id INT PRIMARY KEY, v INT NULL)");
        sql("INSERT INTO tbcmangos.t SELECT seq, IF(seq % 2, NULL, seq) FROM tbcmangos.seq_1_to_450");
        f_.o.services.db_context = ctx_;
    }
    // Dispatched, then run to its end by the explorer worker.
    template <typename T>
    void dispatch(T c) {
        dispatch_command(f_.o, Command{std::move(c)});
        ASSERT_TRUE(f_.finish_explorer());
    }
    // The application user's password no longer matches: its connections fail.
    void break_application_login() { f_.o.services.db_context->credentials.password = "wrong"; }

    test::StateFixture f_;
};

TEST_F(ExplorerCommands, PageLoadsReplaceThePageOnlyWhenTheyWork) {
    dispatch(Command::RunQuery{"tbcmangos", "UPDATE t SET v = 1"});
    EXPECT_EQ(f_.status().sql_outcome,
              (SqlOutcome{SqlOutcome::Error{"La requête a échoué : " + std::string(database::kNotAReadStatement)}}));
    dispatch(Command::ExecuteStatement{"tbcmangos", "UPDATE t SET v = 0 WHERE id = 2"});
    ASSERT_TRUE(f_.status().sql_write_done);

    dispatch(Command::LoadTablePage{"tbcmangos", "t", " id > 10 ", Command::SortOrder{"id", false}, 200});
    auto s = f_.status();
    ASSERT_TRUE(s.table_page);
    const TablePage page = *s.table_page;
    EXPECT_EQ(page.database_name, "tbcmangos");
    EXPECT_EQ(page.table_name, "t");
    ASSERT_EQ(page.columns.size(), 2u);
    EXPECT_TRUE(page.columns[0].primary_key);
    EXPECT_TRUE(page.columns[1].nullable);
    EXPECT_EQ(page.total, 440u);
    EXPECT_EQ(page.offset, 200u);
    ASSERT_EQ(page.rows.rows.size(), 200u);
    EXPECT_EQ(page.rows.rows.front(), (Strings{"250", "250"}));
    EXPECT_EQ(page.rows.rows[1], (Strings{"249", "NULL"}));
    EXPECT_EQ(page.rows.nulls[1], (std::vector<bool>{false, true}));
    // The page replaces only the grid: the write's outcome stays.
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Affected{1}}));
    EXPECT_FALSE(s.browse_error);
    EXPECT_FALSE(s.sql_write_done);

    // A filter the server refuses, then a column query that fails: the page stays.
    dispatch(Command::LoadTablePage{"tbcmangos", "t", "nope = 1", std::nullopt, 0});
    s = f_.status();
    ASSERT_TRUE(s.browse_error);
    // What failed in French, then the server's text.
    EXPECT_TRUE(s.browse_error->starts_with("Lecture de la table tbcmangos.t impossible : ")) << *s.browse_error;
    EXPECT_NE(s.browse_error->find("nope"), std::string::npos);
    EXPECT_EQ(s.table_page, page);
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Affected{1}}));

    f_.o.status.shared().with_lock([](DirectFields& st) { st.sql_write_done = true; });
    break_application_login();
    dispatch(Command::LoadTablePage{"tbcmangos", "t", "", std::nullopt, 0});
    s = f_.status();
    ASSERT_TRUE(s.browse_error);
    EXPECT_TRUE(s.browse_error->starts_with("Lecture de la table tbcmangos.t impossible : connexion SQL : "));
    EXPECT_EQ(s.table_page, page);
    EXPECT_FALSE(s.sql_write_done);
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Affected{1}}));
    EXPECT_EQ(f_.log().size(), 1u);  // only the write is logged
}

TEST_F(ExplorerCommands, ConsoleReadsKeepFiveHundredRowsAndWritesAreLogged) {
    dispatch(Command::RunQuery{"tbcmangos", "SELECT seq FROM seq_1_to_501"});
    auto s = f_.status();
    ASSERT_TRUE(s.sql_outcome);
    const auto& rows = std::get<SqlOutcome::Rows>(s.sql_outcome->value).rows;
    EXPECT_EQ(rows.rows.size(), 500u);
    EXPECT_TRUE(rows.truncated);

    // 300 characters, the comment in two-byte letters: the log keeps the first 160 characters.
    std::string statement = "UPDATE t SET v = 7 WHERE id <= 3 /* ";  // 36 characters
    for (int i = 0; i < 261; ++i) statement += "\xC3\xA9";
    statement += " */";
    dispatch(Command::ExecuteStatement{"tbcmangos", statement});
    s = f_.status();
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Affected{3}}));
    EXPECT_TRUE(s.sql_write_done);
    EXPECT_EQ(f_.log().back(), "SQL (tbcmangos) : 3 lignes affectées — " + statement.substr(0, 36 + 2 * 124));
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbcmangos.t WHERE v = 7"), Strings{"3"});

    f_.o.status.shared().with_lock([](DirectFields& st) { st.sql_write_done = false; });
    dispatch(Command::ExecuteStatement{"tbcmangos", "UPDATE nope SET v = 1"});
    s = f_.status();
    const std::string error = "Table 'tbcmangos.nope' doesn't exist";
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Error{"L'instruction a échoué : " + error}}));
    EXPECT_TRUE(s.sql_write_done);
    EXPECT_EQ(f_.log().back(), "SQL (tbcmangos) ERREUR : " + error);
}

// The grid names a record by its key; the worker makes the statement, runs it
// and logs it as a console write is. A key that is not UTF-8 is written back as
// its bytes, a value as typed (the word null is NULL).
TEST_F(ExplorerCommands, TheGridsWritesBecomeTheirStatementOnTheWorker) {
    sql("CREATE TABLE tbcmangos.raw (k VARBINARY(8) PRIMARY KEY, v VARCHAR(20) NULL DEFAULT 'd') CHARACTER SET utf8mb4");
    sql("INSERT INTO tbcmangos.raw VALUES (X'C3A9', 'a'), (X'FF', 'b')");

    dispatch(Command::UpdateCell{"tbcmangos", "raw", {{"k", "\xFF"}}, "v", "O'Brien"});
    EXPECT_EQ(f_.status().sql_outcome, (SqlOutcome{SqlOutcome::Affected{1}}));
    EXPECT_TRUE(f_.status().sql_write_done);
    EXPECT_EQ(f_.log().back(),
              "SQL (tbcmangos) : 1 ligne affectée — UPDATE `raw` SET `v`='O\\'Brien' WHERE `k`=X'FF' LIMIT 1");
    dispatch(Command::UpdateCell{"tbcmangos", "raw", {{"k", "\xC3\xA9"}}, "v", "nUlL"});
    // A key cell that is SQL NULL matches no record: nothing changes, no error.
    dispatch(Command::UpdateCell{"tbcmangos", "raw", {{"k", std::nullopt}}, "v", "x"});
    EXPECT_EQ(f_.status().sql_outcome, (SqlOutcome{SqlOutcome::Affected{0}}));
    EXPECT_EQ(column("SELECT CONCAT(HEX(k), '=', IFNULL(v, 'NULL')) FROM tbcmangos.raw ORDER BY k"),
              (Strings{"C3A9=NULL", "FF=O'Brien"}));

    dispatch(Command::InsertRow{"tbcmangos", "raw", {"k", "v"}, {"n", ""}});
    EXPECT_EQ(f_.log().back(), "SQL (tbcmangos) : 1 ligne affectée — INSERT INTO `raw` (`k`) VALUES ('n')");
    dispatch(Command::DeleteRow{"tbcmangos", "raw", {{"k", "\xC3\xA9"}}});
    EXPECT_EQ(f_.log().back(), "SQL (tbcmangos) : 1 ligne affectée — DELETE FROM `raw` WHERE `k`='\xC3\xA9' LIMIT 1");
    EXPECT_EQ(column("SELECT CONCAT(HEX(k), '=', IFNULL(v, 'NULL')) FROM tbcmangos.raw ORDER BY k"),
              (Strings{"6E=d", "FF=O'Brien"}));

    dispatch(Command::DeleteRow{"tbcmangos", "nope", {{"k", "n"}}});
    EXPECT_EQ(f_.status().sql_outcome,
              (SqlOutcome{SqlOutcome::Error{
                  "Suppression de la ligne de nope impossible : Table 'tbcmangos.nope' doesn't exist"}}));
    EXPECT_EQ(f_.log().back(), "SQL (tbcmangos) ERREUR : Table 'tbcmangos.nope' doesn't exist");
}

TEST_F(ExplorerCommands, TableListIsReplacedOnlyWhenItIsRead) {
    dispatch(Command::ListTables{"tbcmangos"});
    auto s = f_.status();
    EXPECT_EQ(s.table_list.database, "tbcmangos");
    const Strings names = s.table_list.names;
    EXPECT_NE(std::find(names.begin(), names.end(), "t"), names.end());
    EXPECT_FALSE(s.sql_outcome);

    // A database without tables is an empty list.
    dispatch(Command::ListTables{"absent"});
    EXPECT_EQ(f_.status().table_list, (TableList{"absent", {}}));

    f_.o.status.shared().with_lock([&](DirectFields& st) { st.table_list = {"tbcmangos", names}; });
    break_application_login();
    dispatch(Command::ListTables{"tbcmangos"});
    s = f_.status();
    EXPECT_EQ(s.table_list, (TableList{"tbcmangos", names}));
    ASSERT_TRUE(s.browse_error);
    EXPECT_TRUE(s.browse_error->starts_with("Lecture des tables de tbcmangos impossible : connexion SQL : "));
    EXPECT_FALSE(s.sql_outcome);
}

// The orchestrator's loop on a thread of its own over the test's server, as the
// program runs it: commands are sent, the status is watched.
class ExplorerOnTheLoop : public test::MariadbTest {
protected:
    void start(std::chrono::milliseconds read_limit = std::chrono::minutes(1)) {
        OrchestratorLimits limits;
        limits.command_wait = std::chrono::milliseconds(100);
        limits.explorer_read = read_limit;
        auto r = database::install_databases(ctx_, {"tbcmangos"}, [](std::string_view) {});
        ASSERT_TRUE(r) << r.error();
        auto [commands_tx, commands_rx] = shared::make_channel<Command>();
        auto [lines_tx, lines_rx] = shared::make_line_channel();
        commands_ = std::move(commands_tx);
        loop_ = std::thread([this, limits, commands = std::move(commands_rx), lines_tx = std::move(lines_tx),
                             lines_rx = std::move(lines_rx)]() mutable {
            run_orchestrator_thread(root_->root(), {}, status_, std::move(commands), std::move(lines_tx),
                                    std::move(lines_rx), {}, limits);
            ended_ = true;
        });
        // The first pass takes the answering server as it is.
        ASSERT_TRUE(test::wait_until([&] { return status().db_ok; }));
    }
    void TearDown() override {
        if (loop_.joinable()) {
            // A loop held by statements could not end: they are ended until it has.
            (void)commands_.send(Command{Command::Quit{}});
            (void)test::wait_until(
                [&] {
                    kill_sleeps();
                    return ended_.load();
                },
                std::chrono::minutes(2));
            loop_.join();
        }
        test::MariadbTest::TearDown();
    }
    SharedStatus status() const { return status_.snapshot_status(); }
    template <typename T>
    void send(T value) {
        ASSERT_TRUE(commands_.send(Command{std::move(value)}));
    }
    std::size_t sleeping() { return std::stoul(column(kSleeping).at(0)); }
    void kill_sleeps() {
        for (const auto& id : column("SELECT id FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP(%'"))
            sql("KILL QUERY " + id);
    }
    bool outcome_is(std::string_view error) {
        auto s = status();
        return s.sql_outcome == SqlOutcome{SqlOutcome::Error{std::string(error)}};
    }

    static constexpr std::string_view kSleeping =
        "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP(%'";
    StatusHandle status_{initial_status({})};
    CommandSender commands_;
    std::thread loop_;
    std::atomic<bool> ended_{false};
};

TEST_F(ExplorerOnTheLoop, ALongReadHoldsBackNoCommandAndAStopCancelsIt) {
    start();
    if (HasFatalFailure()) return;
    send(Command::RunQuery{"tbcmangos", "SELECT SLEEP(3600)"});
    ASSERT_TRUE(test::wait_until([&] { return sleeping() == 1; }));
    EXPECT_TRUE(status().sql_running_since) << "the explorer shows that it runs";

    // Another command runs meanwhile.
    send(Command::Verify{});
    EXPECT_TRUE(test::wait_until([&] { return status().report_revision > 0; }));
    EXPECT_EQ(sleeping(), 1u);

    // The stop cancels it.
    send(Command::StopServer{});
    EXPECT_TRUE(test::wait_until(
        [&] { return outcome_is("La requête a échoué : " + std::string(database::kStatementCancelled)); }));
    EXPECT_EQ(sleeping(), 0u);
    EXPECT_FALSE(status().sql_running_since);

    // So does the close: the loop ends at once, leaving no statement behind.
    ASSERT_TRUE(test::wait_until([&] { return status().db_ok; }));
    send(Command::RunQuery{"tbcmangos", "SELECT SLEEP(3600)"});
    ASSERT_TRUE(test::wait_until([&] { return sleeping() == 1; }));
    send(Command::Quit{});
    EXPECT_TRUE(test::wait_until([&] { return ended_.load(); }));
    EXPECT_EQ(sleeping(), 0u);
}

// A world re-import replaces a database the explorer may be reading: the
// running statement is cancelled, and the one queued behind it, asked of the
// old rows, fails with its reason once the re-import ends instead of running
// on the new ones.
TEST_F(ExplorerOnTheLoop, AWorldReimportCancelsTheRunningStatementAndDropsTheQueuedOnes) {
    start();
    if (HasFatalFailure()) return;
    sql("CREATE TABLE tbcmangos.mine (id INT PRIMARY KEY)");
    send(Command::LoadTablePage{"tbcmangos", "mine", "", std::nullopt, 0});
    ASSERT_TRUE(test::wait_until([&] { return status().table_page.has_value(); }));
    const std::uint64_t revision = status().explorer_revision;
    send(Command::RunQuery{"tbcmangos", "SELECT SLEEP(3600)"});
    ASSERT_TRUE(test::wait_until([&] { return sleeping() == 1; }));
    send(Command::ExecuteStatement{"tbcmangos", "DO 1"});
    send(Command::ReimportWorld{});
    const std::string dropped = fmt::format("SQL (tbcmangos) ERREUR : {}", kExplorerRequestDropped);
    const auto lines = [&] { return test::log_texts(status_); };
    ASSERT_TRUE(test::wait_until([&] { return test::count_lines_with(lines(), dropped) == 1; }))
        << "the queued statement was not dropped";
    EXPECT_TRUE(outcome_is(kExplorerRequestDropped));
    EXPECT_EQ(sleeping(), 0u);
    const auto log = lines();
    const auto reimported =
        std::ranges::find_if(log, [](const std::string& line) { return line.starts_with("base monde réimportée"); });
    ASSERT_NE(reimported, log.end());
    EXPECT_LT(reimported, std::ranges::find(log, dropped));
    EXPECT_EQ(test::count_lines_with(log, "— DO 1"), 0u) << "the queued statement ran";

    // What is asked after the re-import runs.
    send(Command::ExecuteStatement{"tbcmangos", "DO 2"});
    EXPECT_TRUE(test::wait_until(
        [&] { return test::count_lines_with(lines(), "SQL (tbcmangos) : 0 ligne affectée — DO 2") == 1; }));

    // The page of the old rows went with them; the table went with the re-import.
    auto s = status();
    EXPECT_EQ(s.explorer_revision, revision + 1);
    EXPECT_FALSE(s.table_page);
    send(Command::LoadTablePage{"tbcmangos", "mine", "", std::nullopt, 0});
    EXPECT_TRUE(test::wait_until([&] {
        return status().browse_error ==
               "Lecture de la table tbcmangos.mine impossible : Table 'tbcmangos.mine' doesn't exist";
    }));
}

// What a statement read before the databases changed (its result came after)
// is not stored over what the explorer reads of the new ones.
TEST_F(ExplorerOnTheLoop, AResultOfTheDatabasesFromBeforeIsNotStored) {
    start();
    if (HasFatalFailure()) return;
    send(Command::RunQuery{"tbcmangos", "SELECT SLEEP(3600)"});
    ASSERT_TRUE(test::wait_until([&] { return sleeping() == 1; }));
    status_.with_lock([](SharedStatus& s) { forget_explorer_data(s); });
    kill_sleeps();
    ASSERT_TRUE(test::wait_until([&] { return !status().sql_running_since; }));
    EXPECT_FALSE(status().sql_outcome);
    // What is asked afterwards is stored.
    send(Command::RunQuery{"tbcmangos", "SELECT 1"});
    EXPECT_TRUE(test::wait_until([&] { return status().sql_outcome.has_value(); }));
}

TEST_F(ExplorerOnTheLoop, ReadsEndAtTheirTimeLimitWithAClearText) {
    start(std::chrono::seconds(1));
    if (HasFatalFailure()) return;
    const std::string limit_text = database::read_time_limit_text(std::chrono::seconds(1));
    EXPECT_EQ(limit_text, "Lecture interrompue : elle a dépassé la durée maximale de 1 s.");
    send(Command::RunQuery{"tbcmangos", "SELECT SLEEP(30)"});
    EXPECT_TRUE(test::wait_until([&] { return outcome_is("La requête a échoué : " + limit_text); }));
    // The grid's reads too; a write has no limit.
    sql("CREATE TABLE tbcmangos.one (id INT PRIMARY KEY)");
    sql("INSERT INTO tbcmangos.one VALUES (1)");
    send(Command::LoadTablePage{"tbcmangos", "one", "SLEEP(30) = 0", std::nullopt, 0});
    EXPECT_TRUE(test::wait_until(
        [&] { return status().browse_error == "Lecture de la table tbcmangos.one impossible : " + limit_text; }));
    send(Command::ExecuteStatement{"tbcmangos", "DO SLEEP(2)"});
    EXPECT_TRUE(test::wait_until([&] { return status().sql_outcome == SqlOutcome{SqlOutcome::Affected{0}}; }));
}

}  // namespace
}  // namespace qro::orchestrator
