// Starting, probing and stopping a real MariaDB server on 127.0.0.1:3317.

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/mariadb.h"
#include "platform/net.h"
#include "platform/utf8.h"
#include "support/mariadb_fixture.h"
#include "support/ports_lock.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::database;
using namespace std::chrono_literals;

namespace {

// Holds the ports for one test and stops whatever server its root started.
class ServerLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        lock_.emplace();
        if (platform::probe_local_port(MARIADB_TCP_PORT)) {
            test::expect_port_free(MARIADB_TCP_PORT);
            FAIL();
        }
    }
    void TearDown() override {
        for (const auto& ctx : started_) EXPECT_TRUE(test::stop_servers_of_root(ctx));
        EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT));
    }
    DbContext track(const test::DatabaseRoot& db) {
        started_.push_back(db.context());
        return started_.back();
    }

private:
    std::optional<test::PortsLock> lock_;
    std::vector<DbContext> started_;
};

}  // namespace

// A root whose path an unquoted option file would break: " #" starts a comment there.
TEST_F(ServerLifecycle, FirstUseStartsAnswersOnceAndStops) {
    test::DatabaseRoot db("Jeux #1");
    auto ctx = track(db);
    ASSERT_TRUE(write_my_ini(ctx));
    ASSERT_FALSE(is_datadir_initialized(ctx));
    auto init = init_mariadb_datadir(ctx);
    ASSERT_TRUE(init) << init.error();
    EXPECT_TRUE(fs::is_directory(db.root() / "UserData" / "Database" / "mysql"));

    auto started = start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(started->started);
    platform::Child server = std::move(started->process);
    EXPECT_TRUE(server.valid());
    EXPECT_TRUE(probe_mariadb(ctx));
    auto conn = connect_root(ctx);
    ASSERT_TRUE(conn) << conn.error();
    auto one = conn->query_count("SELECT 1");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(fs::exists(db.root() / "Logs" / "mariadb-error.log"));
    EXPECT_TRUE(fs::exists(db.root() / "UserData" / "Database" / "mariadb.pid"));
    const auto pids = test::server_pids_of_root(db.root());
    EXPECT_EQ(pids.size(), 1u);

    // Already answering: nothing is started.
    db.replace_program("mariadbd.exe", "touch \"$0.started\"; exit 1");
    started = start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(started->started);
    EXPECT_FALSE(started->process.valid());
    EXPECT_FALSE(fs::exists(mariadb_bin_dir(db.root()) / "mariadbd.exe.started"));
    EXPECT_EQ(test::server_pids_of_root(db.root()), pids);

    // A wrong root password reads as not answering.
    auto wrong = ctx;
    wrong.credentials.rootPassword = "wrong";
    EXPECT_FALSE(probe_mariadb(wrong));

    auto stopped = stop_mariadb(ctx, 60s, 300ms, server);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT));
    EXPECT_TRUE(server.try_wait().has_value()) << "the held server has ended";
    EXPECT_TRUE(test::server_pids_of_root(db.root()).empty());
    EXPECT_FALSE(probe_mariadb(ctx));
    // Nothing listening: success without a connection.
    EXPECT_TRUE(stop_mariadb(wrong, 60s, 50ms));
}

TEST_F(ServerLifecycle, StartFailures) {
    {
        test::DatabaseRoot db;
        db.replace_program("mariadbd.exe", "exit 3");
        auto r = start_mariadb(db.context(), 60s, 100ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "mariadbd s'est arrêté (code 3), voir " + platform::shown_path_text("Logs/mariadb-error.log"));
    }
    {
        test::DatabaseRoot db;
        fs::remove(mariadb_bin_dir(db.root()) / "mariadbd.exe");
        auto r = start_mariadb(db.context(), 60s, 100ms);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("mariadbd : ")) << r.error();
    }
    {
        // No data folder: the real server gives up.
        test::DatabaseRoot db;
        auto ctx = track(db);
        ASSERT_TRUE(write_my_ini(ctx));
        auto r = start_mariadb(ctx, 60s, 100ms);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("mariadbd s'est arrêté (code ")) << r.error();
    }
}

// Another program holds the port (here another installation's server, which
// does not know this one's root password): nothing is started, and the error
// says why rather than the code the server would end with.
TEST_F(ServerLifecycle, APortHeldByAnotherProgramStartsNothing) {
    test::DatabaseRoot other("autre");
    auto other_ctx = track(other);
    test::copy_initialized_datadir(other.root());
    ASSERT_TRUE(write_my_ini(other_ctx));
    auto held = start_mariadb(other_ctx, 60s, 50ms);
    ASSERT_TRUE(held) << held.error();

    test::DatabaseRoot db;
    db.replace_program("mariadbd.exe", "touch \"$0.started\"; exit 1");
    auto ctx = db.context();
    ctx.credentials.rootPassword = "un autre mot de passe";
    auto r = start_mariadb(ctx, 60s, 50ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "le port 3317 est déjà utilisé par un autre programme");
    EXPECT_FALSE(fs::exists(mariadb_bin_dir(db.root()) / "mariadbd.exe.started"));
}

TEST_F(ServerLifecycle, ZeroLimitStartsTheServerAndReportsTheTimeOut) {
    // A backslash sequence in the root must not become a control character in my.ini.
    test::DatabaseRoot db("Q\\tz #2");
    auto ctx = track(db);
    test::copy_initialized_datadir(db.root());
    ASSERT_TRUE(write_my_ini(ctx));
    auto r = start_mariadb(ctx, 0ms, 500ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la base de données ne répond pas dans le délai imparti");
    // The server it started is not left running unheld: asked to shut down, it ends.
    EXPECT_TRUE(test::wait_until([&] { return test::server_pids_of_root(db.root()).empty(); }, 60s));
    EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT));
}

// The held process outlives its closed port (a slow shutdown): the stop waits
// for it within the same limit, and says so when it does not end.
TEST_F(ServerLifecycle, StopWaitsForTheHeldServerProcess) {
    test::DatabaseRoot db;
    auto ctx = track(db);
    test::copy_initialized_datadir(db.root());
    ASSERT_TRUE(write_my_ini(ctx));
    // As support/mariadb/mariadbd.sh runs it, but as a child of the script.
    const std::string server =
        "first=\"$1\"; shift; config_dir=$(cd \"$(dirname \"${first#--defaults-file=}\")\" && pwd -P)\n"
        "mkdir -p \"$config_dir/mariadbd-tmp\"\n"
        "socket=\"$config_dir/mariadbd.sock\"; [ ${#socket} -le 100 ] || socket=/tmp/qro-mariadbd-$$.sock\n"
        "/usr/sbin/mariadbd \"$first\" --user=\"$(id -un)\" --basedir=/usr "
        "--socket=\"$socket\" --tmpdir=\"$config_dir/mariadbd-tmp\" \"$@\"\n";

    db.replace_program("mariadbd.exe", server + "sleep 1");
    auto started = start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(started) << started.error();
    auto stopped = stop_mariadb(ctx, 60s, 300ms, started->process);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(started->process.try_wait().has_value());
    EXPECT_TRUE(test::server_pids_of_root(db.root()).empty());

    db.replace_program("mariadbd.exe", server + "while :; do sleep 0.1; done");
    started = start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(started) << started.error();
    const auto asked = std::chrono::steady_clock::now();
    stopped = stop_mariadb(ctx, 3s, 50ms, started->process);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "mariadbd tourne toujours après le délai d'arrêt");
    EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT));
    EXPECT_TRUE(started->process.kill());
    EXPECT_TRUE(started->process.wait_for(10s).has_value());
}

// The launcher probes the server every second while it runs: its error log
// must not grow by a line each time ("Aborted connection … closed normally
// without authentication"), from the start to the stop, while what says
// something (a refused password) is still logged.
TEST_F(ServerLifecycle, ProbesLeaveNoLineInTheServersLog) {
    test::DatabaseRoot db;
    auto ctx = track(db);
    test::copy_initialized_datadir(db.root());
    ASSERT_TRUE(write_my_ini(ctx));
    auto started = start_mariadb(ctx, 60s, 50ms);
    ASSERT_TRUE(started) << started.error();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(probe_mariadb(ctx)) << i;
    auto wrong = ctx;
    wrong.credentials.rootPassword = "wrong";
    EXPECT_FALSE(probe_mariadb(wrong));
    auto stopped = stop_mariadb(ctx, 60s, 50ms, started->process);
    ASSERT_TRUE(stopped) << stopped.error();

    const std::string log = test::read_file(db.root() / "Logs" / "mariadb-error.log");
    EXPECT_EQ(log.find("Aborted connection"), std::string::npos) << log;
    EXPECT_NE(log.find("Access denied for user 'root'"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown complete"), std::string::npos) << log;
}
