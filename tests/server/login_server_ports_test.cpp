#include "server/login_server.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "server/server_fixture.h"
#include "util/local_services.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro;
using qro::test::ServerPortsTest;

namespace {

class LoginServer : public ServerPortsTest {
protected:
    fs::path exe() const { return test::realmd_exe(root.path()); }
    fs::path logs() const { return root / "Logs" / "server"; }
    bool gone() {
        return test::wait_until([&] { return test::running_pids_of(exe()).empty(); });
    }
};

TEST_F(LoginServer, StartsWithItsConfigAndLogsAndReturnsOnceThePortAnswers) {
    test::write_standin_control(exe(), {{"listen_delay_ms", 600}});
    const auto begin = std::chrono::steady_clock::now();
    auto child = server::start_login_server(root.path(), 10s, 300ms);
    ASSERT_TRUE(child) << child.error();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 600ms) << "returned before the port answered";
    EXPECT_TRUE(platform::probe_local_port(qro::LOGIN_SERVER_PORT));

    auto calls = test::read_standin_calls(exe());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-c", (root / "Server" / "Config" / "realmd.conf").string()}));
    EXPECT_EQ(fs::path(calls[0].cwd), root / "Server" / "mangos-tbc");
    EXPECT_EQ(test::read_file(logs() / "realmd.stdout.log"), "realmd: démarrage du serveur d'authentification\n");
    EXPECT_EQ(test::read_file(logs() / "realmd.stderr.log"), "");
    const std::string own = test::read_file(logs() / "Realmd.log");  // each line after "2024-05-01 10:00:00 "
    EXPECT_EQ(own.substr(std::min<std::size_t>(own.size(), 20)), "realmd: démarrage du serveur d'authentification\n");

    server::kill_child_process(*child);
    EXPECT_TRUE(child->try_wait().has_value());
    EXPECT_FALSE(platform::probe_local_port(qro::LOGIN_SERVER_PORT));
    server::kill_child_process(*child);  // already ended: returns quietly
}

TEST_F(LoginServer, FailuresAfterTheStartLeaveNoProcess) {
    const std::string timeout = "realmd ne répond pas dans le délai imparti";
    struct Case {
        util::Json control;
        std::chrono::milliseconds limit;
        std::string error;
    } cases[] = {
        // The reason is where the server wrote it: standard error, else its own log.
        {{{"fault", "exit_before_listening"}, {"exit_code", 1}},
         10s,
         "realmd s'est arrêté (code 1), voir Logs/server/realmd.stderr.log : The table `realmd_db_version` in your "
         "[REALMD] database indicates that this database is out of date! [A] You have: --> `s2440_01_realmd.sql` "
         "[B] You need: --> `s2459_01_realmd.sql`"},
        {{{"fault", "exit_before_listening"}, {"exit_code", 2}, {"reason_to", "log"}, {"reason", "base absente"}},
         10s,
         "realmd s'est arrêté (code 2), voir Logs/server/Realmd.log : base absente"},
        // What the server was doing when a kill ended it is no reason.
        {{{"fault", "killed_before_listening"}, {"exit_code", 9}},
         10s,
#ifdef _WIN32
         "realmd s'est arrêté (code 9), voir Logs/server/Realmd.log"},
#else
         "realmd s'est arrêté (signal SIGKILL), voir Logs/server/Realmd.log"},
#endif
        {{{"fault", "never_listen"}}, 700ms, timeout},
        // A zero limit ends the process it has just started.
        {util::Json::object(), 0ms, timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control.dump() + " limit " + std::to_string(c.limit.count()));
        test::write_standin_control(exe(), c.control);
        auto child = server::start_login_server(root.path(), c.limit, 300ms);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), c.error);
        EXPECT_TRUE(gone());
    }
    EXPECT_FALSE(platform::probe_local_port(qro::LOGIN_SERVER_PORT));
}

TEST_F(LoginServer, BusyPortStartsNothingAndKeepsThePreviousLogs) {
    test::write_file(logs() / "realmd.stdout.log", "sortie précédente\n");
    test::write_file(logs() / "realmd.stderr.log", "erreurs précédentes\n");
    auto foreign_server = start_foreign_listener("realmd.exe");

    auto child = server::start_login_server(root.path(), 10s, 300ms);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "le port 3726 est déjà utilisé par un autre programme");
    EXPECT_EQ(test::read_file(logs() / "realmd.stdout.log"), "sortie précédente\n");
    EXPECT_EQ(test::read_file(logs() / "realmd.stderr.log"), "erreurs précédentes\n");
    EXPECT_TRUE(test::read_standin_calls(exe()).empty());
    server::kill_child_process(foreign_server);
}

TEST_F(LoginServer, StartErrorsBeforeTheProcessRuns) {
    // Logs/server is made by the configuration step; its absence is the system's text.
    fs::remove_all(logs());
    auto no_logs = server::start_login_server(root.path(), 10s, 300ms);
    ASSERT_FALSE(no_logs);
    EXPECT_EQ(no_logs.error(), "Fichier ou dossier introuvable");

    fs::create_directories(logs());
    fs::remove(exe());
    auto no_program = server::start_login_server(root.path(), 10s, 300ms);
    ASSERT_FALSE(no_program);
    EXPECT_EQ(no_program.error(), "realmd : Fichier ou dossier introuvable");
}

}  // namespace
