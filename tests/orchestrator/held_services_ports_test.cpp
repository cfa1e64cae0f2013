// What the orchestrator starts is its own from the spawn: noted and held while
// it starts, stopped whatever step the start was in, whatever ended it (a
// failure, a limit, a stop, an exception); a database that stalls stays its
// own; a tool it waits for ends on a stop.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include <fmt/format.h>

#include "backup/backup.h"
#include "database/connection.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/services_fixture.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_lines_with;
using test::read_file;
using test::wait_until;

using HeldServices = test::ServicesTest;

fs::path note(const fs::path& root, const char* name) { return root / "UserData" / ".en-service" / name; }

std::optional<std::int64_t> noted(const fs::path& file) {
    if (!fs::exists(file)) return std::nullopt;
    return std::stoll(read_file(file));
}

// A MariaDB server that never answers, ending cleanly when asked to.
constexpr const char* kSilentServer = "trap 'exit 0' TERM\nwhile true; do sleep 0.1; done";

// While a server starts it is noted already, so that a launcher killed then
// leaves it to the next start; a stop during that start stops it.
class NotedWhileStarting : public test::ServicesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotedWhileStarting, AServerIsNotedAndHeldFromItsSpawn) {
    prepare_with_databases();
    const bool database = std::string_view(GetParam()) == "mariadbd.pid";
    if (database) db_.replace_program("mariadbd.exe", kSilentServer);
    else test::write_standin_control(test::realmd_exe(root()), {{"fault", "never_listen"}});
    start();
    send(Command{Command::Play{}});
    std::vector<std::int64_t> running;
    ASSERT_TRUE(wait_until(
        [&] {
            if (database) {
                running.clear();
                for (int pid : test::server_pids_of_root(root())) running.push_back(pid);
            } else {
                running = test::running_pids_of(test::realmd_exe(root()));
            }
            return running.size() == 1 && noted(note(root(), GetParam())) == running[0];
        },
        60s))
        << "the starting server is not noted";
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed, 30s));
    EXPECT_TRUE(services_down());
    EXPECT_FALSE(fs::exists(note(root(), GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Servers, NotedWhileStarting, ::testing::Values("mariadbd.pid", "realmd.pid"),
                         [](const auto& info) { return std::string(info.param[0] == 'm' ? "Mariadb" : "Realmd"); });

// A MariaDB start past its limit stops the server it started, which would
// otherwise go on starting and run on after the launcher.
TEST_F(HeldServices, AMariadbStartPastItsLimitStopsTheServerItStarted) {
    prepare_with_databases();
    db_.replace_program("mariadbd.exe", kSilentServer);
    OrchestratorLimits limits = test::test_limits();
    limits.mariadb_start = 1s;
    start(limits);
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    EXPECT_EQ(status().last_error, "Démarrage MariaDB : la base de données ne répond pas dans le délai imparti");
    EXPECT_TRUE(logged_in_order({"ERREUR démarrage MariaDB", "MariaDB arrêtée"}));
    EXPECT_TRUE(services_down());
    EXPECT_FALSE(fs::exists(note(root(), "mariadbd.pid")));
}

#ifndef _WIN32  // a server is frozen with SIGSTOP
// A server frozen until the end of the scope, whatever ends the test.
struct Frozen {
    explicit Frozen(int pid) : pid(pid) { ::kill(pid, SIGSTOP); }
    ~Frozen() { ::kill(pid, SIGCONT); }
    int pid;
};

// A database frozen while Ready: the game servers are stopped, but MariaDB,
// which does not stop, stays the launcher's own: shown as not answering, tried
// again by each stop, stopped once it runs again, never left to a later start.
TEST_F(HeldServices, AStalledDatabaseStaysTheLaunchersOwnUntilItIsStopped) {
    prepare_with_databases();
    OrchestratorLimits limits = test::test_limits();
    limits.database_connect = 1s;
    limits.database_io = 1s;
    limits.mariadb_stop = 2s;
    start(limits);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    const auto servers = test::server_pids_of_root(root());
    ASSERT_EQ(servers.size(), 1u);
    const Frozen frozen(servers[0]);

    ASSERT_TRUE(reaches(Phase::InError, 60s));
    EXPECT_EQ(status().last_error, "Service interrompu : base de données ne répond plus");
    EXPECT_TRUE(logged_in_order({"mangosd arrêté", "realmd arrêté", "MariaDB : mariadbd ne répond pas"}));
    EXPECT_TRUE(wait_until([&] { return status().db_stalled && !status().db_ok; }));
    EXPECT_EQ(noted(note(root(), "mariadbd.pid")), servers[0]);

    // Each stop tries again, and says what it could not stop.
    const auto tries = count_lines_with(log(), "MariaDB : mariadbd ne répond pas");
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(
        wait_until([&] { return count_lines_with(log(), "ERREUR arrêt : MariaDB ne s'est pas arrêtée") == 1; }, 30s));
    EXPECT_EQ(count_lines_with(log(), "MariaDB : mariadbd ne répond pas"), tries + 1);
    // The phase follows the line the stop logged.
    EXPECT_TRUE(wait_until([&] { return status().phase == Phase::InError; })) << static_cast<int>(status().phase);
    EXPECT_TRUE(status().db_stalled);

    // Running again, it shuts down as it was asked, and is no longer held.
    ::kill(servers[0], SIGCONT);
    EXPECT_TRUE(wait_until([&] { return test::server_pids_of_root(root()).empty(); }, 60s));
    EXPECT_TRUE(wait_until([&] { return !status().db_stalled; }));
    EXPECT_FALSE(fs::exists(note(root(), "mariadbd.pid")));
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed, 30s));
    EXPECT_EQ(count_lines_with(log(), "laissée en service"), 0u);
}

// The window's close right after the automatic stop gave up on a frozen
// database: it waits for it neither in its stop nor in the exit, and says what
// the next start does with the server it leaves.
TEST_F(HeldServices, ACloseAfterAStopGaveUpOnAFrozenDatabaseDoesNotWaitForItAgain) {
    prepare_with_databases();
    OrchestratorLimits limits = test::test_limits();
    limits.database_connect = 1s;
    limits.database_io = 1s;
    limits.mariadb_stop = test::scaled(5s);
    start(limits);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    const auto servers = test::server_pids_of_root(root());
    ASSERT_EQ(servers.size(), 1u);
    const Frozen frozen(servers[0]);
    ASSERT_TRUE(logged_in_order({"ERREUR service interrompu", "MariaDB : mariadbd ne répond pas"}));

    const auto asked = std::chrono::steady_clock::now();
    send(Command{Command::StopServer{true}});
    send(Command{Command::Quit{}});
    ASSERT_TRUE(orchestrator::wait_for_orchestrator_end(*handle_, 60s));
    const auto took = std::chrono::steady_clock::now() - asked;
    std::printf("close after the automatic stop gave up: %.1f s\n", std::chrono::duration<double>(took).count());
    EXPECT_LT(took, limits.mariadb_stop);
    const auto lines = log();
    EXPECT_EQ(lines.back(),
              "ERREUR arrêt : MariaDB ne s'est pas arrêtée et reste en service : le prochain démarrage la retrouvera "
              "par sa note et l'arrêtera");
    EXPECT_EQ(count_lines_with(lines, "MariaDB : mariadbd ne répond pas"), 1u) << "tried once, by the automatic stop";
    EXPECT_EQ(count_lines_with(lines, "ERREUR arrêt"), 1u);
    EXPECT_EQ(noted(note(root(), "mariadbd.pid")), servers[0]) << "left noted for the next start";
}

// A close asked while the automatic stop still waits for a frozen database
// cuts that wait short: the game servers are down, the close says what stays,
// and the server is left noted for the next start.
TEST_F(HeldServices, ACloseDuringTheAutomaticStopOfAFrozenDatabaseCutsItShort) {
    prepare_with_databases();
    OrchestratorLimits limits = test::test_limits();
    limits.database_connect = 1s;
    limits.database_io = 1s;
    limits.mariadb_stop = 30s;
    start(limits);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    const auto servers = test::server_pids_of_root(root());
    ASSERT_EQ(servers.size(), 1u);
    const Frozen frozen(servers[0]);
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "ERREUR service interrompu") == 1; }, 60s));
    ASSERT_EQ(count_lines_with(log(), "MariaDB : "), 0u) << "the automatic stop still waits";

    const auto asked = std::chrono::steady_clock::now();
    send(Command{Command::StopServer{true}});
    send(Command{Command::Quit{}});
    ASSERT_TRUE(orchestrator::wait_for_orchestrator_end(*handle_, 120s));
    const auto took = std::chrono::steady_clock::now() - asked;
    std::printf("close during the automatic stop of a frozen database: %.1f s\n",
                std::chrono::duration<double>(took).count());
    EXPECT_LT(took, test::scaled(5s));
    const auto lines = log();
    EXPECT_TRUE(test::first_missing_in_order(
                    lines, {"mangosd arrêté", "realmd arrêté", "MariaDB : mariadbd ne répond pas"}) == std::nullopt);
    const auto said = std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("MariaDB : "); });
    ASSERT_NE(said, lines.end());
    EXPECT_TRUE(said->ends_with(") ; arrêt abandonné à la demande : mariadbd tourne toujours")) << *said;
    EXPECT_EQ(lines.back(),
              "ERREUR arrêt : MariaDB ne s'est pas arrêtée et reste en service : le prochain démarrage la retrouvera "
              "par sa note et l'arrêtera");
    EXPECT_EQ(count_lines_with(lines, "MariaDB : "), 1u) << "not tried again by the close";
    EXPECT_TRUE(test::running_pids_of(test::realmd_exe(root())).empty());
    EXPECT_TRUE(test::running_pids_of(test::mangosd_exe(root())).empty());
    EXPECT_EQ(noted(note(root(), "mariadbd.pid")), servers[0]) << "left noted for the next start";
}
#endif

// A backup whose dump waits on a table that another client keeps locked: a
// stop ends it there, which is no failure, and without one the launcher's watch
// ends it at its limit (the statement limit, the program's, does not end such a
// wait) naming the table; no archive, no work folder either way.
class LockedBackup : public test::ServicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LockedBackup, EndsOnAStopOrAtItsLimitNamingTheTable) {
    const bool stop = GetParam();
    prepare_with_databases();
    OrchestratorLimits limits = test::test_limits();
    limits.dump_lock_wait = stop ? 600s : test::scaled(2s);
    limits.dump_lock_poll = 200ms;
    start(limits);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    const auto ctx = db_.context();
    auto locker = database::Connection::open(database::build_connection_opts(ctx, true));
    auto watcher = database::Connection::open(database::build_connection_opts(ctx, true));
    ASSERT_TRUE(locker && watcher);
    ASSERT_TRUE(locker->execute("LOCK TABLES tbccharacters.mail WRITE"));

    const auto asked = std::chrono::steady_clock::now();
    send(Command{Command::BackupNow{"manuelle"}});
    ASSERT_TRUE(wait_until([&] {
        auto waiting = watcher->query_count(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE state LIKE 'Waiting for table%'");
        return waiting && waiting->value_or(0) > 0;
    }));
    if (stop) send(Command{Command::StopServer{}});
    const char* end = stop ? "sauvegarde arrêtée" : "ERREUR sauvegarde";
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), end) == 1; }, 30s));
    if (!stop)
        std::printf("backup beside a held lock ended after %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    const auto lines = log();
    const auto said = std::ranges::find_if(lines, [&](const auto& l) { return l.contains(end); });
    if (stop) {
        EXPECT_EQ(*said, "sauvegarde arrêtée : arrêt demandé, aucune archive écrite");
    } else {
        const std::string why = fmt::format(
            "export de tbccharacters arrêté : la table tbccharacters.mail est verrouillée par un autre "
            "programme (une session SQL : HeidiSQL, l'explorateur ou un autre outil) depuis plus de {} s "
            "; fermez cette session ou levez son verrou, puis recommencez",
            std::chrono::ceil<std::chrono::seconds>(limits.dump_lock_wait).count());
        EXPECT_EQ(*said, "ERREUR sauvegarde : " + why);
        ASSERT_TRUE(status().notice);
        EXPECT_EQ(status().notice->text, "Sauvegarde impossible : " + why);
    }
    EXPECT_TRUE(reaches(stop ? Phase::Installed : Phase::Ready, 30s));
    if (stop) {
        EXPECT_EQ(count_lines_with(log(), "ERREUR"), 0u);
        EXPECT_EQ(status().notice, (Notice{"Sauvegarde arrêtée", NoticePage::Backups, NoticeKind::Done}));
        EXPECT_FALSE(status().last_error);
    }
    EXPECT_TRUE(test::folder_entries(backup::backups_dir(root())).empty()) << "no archive, no work folder";
    // The lock is the other program's: still held, and the next backup goes through once it is lifted.
    if (stop) return;
    ASSERT_TRUE(locker->execute("UNLOCK TABLES"));
    send(Command{Command::BackupNow{"manuelle"}});
    EXPECT_TRUE(wait_until([&] { return count_lines_with(log(), "sauvegarde créée") == 1; }, 60s));
}

INSTANTIATE_TEST_SUITE_P(Ends, LockedBackup, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Stop" : "Limit"); });

// With the services stopped, a stop while the backup's own MariaDB starts ends
// the backup as stopped too: the server it started is stopped, nothing is kept.
TEST_F(HeldServices, AStopWhileTheBackupsDatabaseStartsIsNoFailure) {
    prepare_with_databases();
    db_.replace_program("mariadbd.exe", kSilentServer);
    start();
    ASSERT_TRUE(reaches(Phase::Installed));
    send(Command{Command::BackupNow{"manuelle"}});
    ASSERT_TRUE(wait_until([&] { return test::server_pids_of_root(root()).size() == 1; }, 60s));
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "sauvegarde arrêtée : arrêt demandé") == 1; }, 30s));
    EXPECT_TRUE(reaches(Phase::Installed, 30s));
    EXPECT_EQ(count_lines_with(log(), "ERREUR"), 0u);
    EXPECT_EQ(status().notice, (Notice{"Sauvegarde arrêtée", NoticePage::Backups, NoticeKind::Done}));
    EXPECT_TRUE(wait_until([&] { return test::server_pids_of_root(root()).empty(); }, 30s));
    EXPECT_FALSE(fs::exists(backup::backups_dir(root()))) << "not even its folder";
}

// ---- An exception while services run ----

// The launcher's log, throwing once as a full or failing disk would when a line
// holding `trigger` is written.
class FailingLog : public std::streambuf {
public:
    explicit FailingLog(std::string trigger) : trigger_(std::move(trigger)) {}

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) pending_ += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        const bool hit = pending_.find(trigger_) != std::string::npos;
        pending_.clear();
        if (hit && !thrown_) {
            thrown_ = true;
            throw std::runtime_error("journal illisible");
        }
        return 0;
    }

private:
    std::string trigger_;
    std::string pending_;
    bool thrown_ = false;
};

// The orchestrator on a thread of the test, its log writing through `log`.
struct OrchestratorWithLog {
    StatusHandle status{initial_status({})};
    CommandSender commands;
    std::atomic<bool> ended = false;
    std::thread thread;

    OrchestratorWithLog(const fs::path& root, const settings::Settings& settings, FailingLog& log) {
        auto [tx, rx] = shared::make_channel<Command>();
        commands = std::move(tx);
        thread = std::thread([&, rx = std::move(rx), root, settings]() mutable {
            auto [lines_tx, lines_rx] = shared::make_line_channel();
            Orchestrator o = make_orchestrator(root, settings, status, std::move(rx), std::move(lines_tx),
                                               std::move(lines_rx), {1920, 1080}, test::test_limits());
            if (o.log_file) {
                static_cast<std::ostream&>(*o.log_file).rdbuf(&log);
                o.log_file->exceptions(std::ios::badbit);
            }
            run_main_loop(o);
            ended = true;
        });
    }
    ~OrchestratorWithLog() {
        (void)commands.send(Command{Command::Quit{}});
        thread.join();
    }
};

// An exception while the world loads ends the loop: the world server, held
// from its spawn, is stopped with the others.
TEST_F(HeldServices, AnExceptionWhileTheWorldLoadsStopsTheWorldServerToo) {
    prepare_with_databases();
    test::write_standin_control(test::mangosd_exe(root()), {{"fault", "never_ready"}});
    FailingLog failing("[mangosd]");
    OrchestratorWithLog o(root(), settings_, failing);
    ASSERT_TRUE(o.commands.send(Command{Command::Play{}}));
    ASSERT_TRUE(wait_until([&] { return o.ended.load(); }, 120s)) << "the loop did not end";
    const auto lines = test::log_texts(o.status);
    EXPECT_TRUE(test::first_missing_in_order(lines, {"ERREUR erreur interne : journal illisible", "mangosd arrêté",
                                                     "realmd arrêté", "MariaDB arrêtée"}) == std::nullopt);
    EXPECT_TRUE(services_down());
}

// An exception in the exit sequence's stop of the world server leaves the
// others to be stopped all the same.
TEST_F(HeldServices, AnExceptionInTheExitSequenceStopsTheOtherServersAllTheSame) {
    prepare_with_databases();
    FailingLog failing("mangosd arrêté");
    OrchestratorWithLog o(root(), settings_, failing);
    ASSERT_TRUE(o.commands.send(Command{Command::StartServer{}}));
    ASSERT_TRUE(wait_until([&] { return o.status.snapshot_status().phase == Phase::Ready; }, 120s));
    ASSERT_TRUE(o.commands.send(Command{Command::Quit{}}));
    ASSERT_TRUE(wait_until([&] { return o.ended.load(); }, 120s)) << "the loop did not end";
    const auto lines = test::log_texts(o.status);
    EXPECT_TRUE(test::first_missing_in_order(
                    lines, {"ERREUR arrêt : journal illisible", "realmd arrêté", "MariaDB arrêtée"}) == std::nullopt);
    EXPECT_TRUE(services_down());
}

}  // namespace
}  // namespace qro::orchestrator
