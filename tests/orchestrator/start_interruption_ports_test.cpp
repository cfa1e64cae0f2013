// A stop asked while a start waits: the start ends there, stops what it had
// started, in order, and leaves no child and no step taken for complete.

#include <gtest/gtest.h>

#include <functional>

#include "client/extraction.h"
#include "client/tools.h"
#include "orchestrator/services_fixture.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "util/files.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_lines_with;
using test::wait_until;

enum class Wait { Mariadb, Extraction, LoginServer, WorldServer };

std::string wait_name(const ::testing::TestParamInfo<Wait>& info) {
    switch (info.param) {
    case Wait::Mariadb: return "Mariadb";
    case Wait::Extraction: return "Extraction";
    case Wait::LoginServer: return "LoginServer";
    case Wait::WorldServer: return "WorldServer";
    }
    return "";
}

class StopDuringStart : public test::ServicesTest, public ::testing::WithParamInterface<Wait> {
protected:
    fs::path tool(const char* name) const { return paths::resolve_extractors_dir(root()) / name; }
    bool running(const fs::path& exe) const { return !test::running_pids_of(exe).empty(); }
    bool data_set_present(const char* name) const {
        for (const auto& set : client::check_client_data(root()))
            if (set.name == name) return set.present;
        return false;
    }
};

// Each peer never becomes ready, so that only the stop can end the wait.
TEST_P(StopDuringStart, EndsInInstalledWithNothingLeftRunning) {
    prepare_with_databases();
    const fs::path data = paths::resolve_server_data_dir(root());
    std::function<bool()> waiting;
    switch (GetParam()) {
    case Wait::Mariadb:
        db_.replace_program("mariadbd.exe", "trap 'exit 0' TERM\nwhile true; do sleep 0.1; done");
        waiting = [&] {
            return status().phase == Phase::StartingDatabase && !test::server_pids_of_root(root()).empty();
        };
        break;
    case Wait::Extraction:
        fs::remove_all(data / "dbc");
        test::write_standin_control(tool("ad.exe"), {{"create", {{"dbc", 180}, {"maps", 3000}}}, {"run_ms", 600'000}});
        waiting = [&] { return util::count_files_in_dir(data / "dbc") >= 180 && running(tool("ad.exe")); };
        break;
    case Wait::LoginServer:
        test::write_standin_control(test::realmd_exe(root()), {{"fault", "never_listen"}});
        waiting = [&] { return status().phase == Phase::StartingAuth && running(test::realmd_exe(root())); };
        break;
    case Wait::WorldServer:
        test::write_standin_control(test::mangosd_exe(root()), {{"fault", "never_ready"}});
        waiting = [&] { return status().phase == Phase::StartingWorld && running(test::mangosd_exe(root())); };
        break;
    }
    start();

    send(Command{Command::Play{}});
    ASSERT_TRUE(comes_true(waiting, 60s, "before the start reached its wait"));
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed, 30s));
    EXPECT_TRUE(logged_in_order({"démarrage interrompu : arrêt demandé", "vérification : "}));
    EXPECT_EQ(count_lines_with(log(), "ERREUR"), 0u);
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(test::read_standin_calls(wine()).empty()) << "no game after a stopped start";

    if (GetParam() == Wait::Extraction) {
        EXPECT_FALSE(running(tool("ad.exe"))) << "the tool ends with the start";
        EXPECT_FALSE(data_set_present("dbc"));
        EXPECT_FALSE(data_set_present("maps"));
    }
}

using CloseDuringStart = test::ServicesTest;

// "--start --do restore X", and the player closes the window while the start
// waits: the start ends as a stop ends it, and the restore queued behind it
// never runs (it would replace the characters of a launcher the player closed).
TEST_F(CloseDuringStart, TheCommandQueuedBehindTheStartNeverRuns) {
    prepare_with_databases();
    test::write_standin_control(test::realmd_exe(root()), {{"fault", "never_listen"}});
    start();
    send(Command{Command::StartServer{}});
    send(Command{Command::RestoreBackup{
        platform::path_text(root() / "UserData" / "Sauvegardes" / "sauvegarde-20250101-000000.zip")}});
    ASSERT_TRUE(comes_true(
        [&] {
            return status().phase == Phase::StartingAuth && !test::running_pids_of(test::realmd_exe(root())).empty();
        },
        60s));
    send(Command{Command::StopServer{.closing = true}});
    ASSERT_TRUE(reaches(Phase::Installed, 30s));
    EXPECT_TRUE(logged_in_order({"démarrage interrompu : arrêt demandé",
                                 "fermeture demandée : commande RestoreBackup abandonnée sans être exécutée"}));
    EXPECT_EQ(count_lines_with(log(), "ERREUR"), 0u);
    EXPECT_EQ(count_lines_with(log(), "restauration"), 0u);
    EXPECT_TRUE(services_down());
}

INSTANTIATE_TEST_SUITE_P(EachWait, StopDuringStart,
                         ::testing::Values(Wait::Mariadb, Wait::Extraction, Wait::LoginServer, Wait::WorldServer),
                         wait_name);

using StopDuringWorldLoad = test::ServicesTest;

// While a start runs, the home page's rows follow what it has brought up. A
// stop asked while the world loads is said at once: the world server takes its
// shutdown only once loaded, which may be half a minute. The stop is carried
// out once, with one verification after it.
TEST_F(StopDuringWorldLoad, TheStatusSaysAtOnceThatTheStartIsBeingStopped) {
    prepare_with_databases();
    test::write_standin_control(test::mangosd_exe(root()), {{"loading_delay_ms", 15'000}});
    start();
    send(Command{Command::Play{}});
    ASSERT_TRUE(wait_until([&] { return status().phase == Phase::StartingWorld; }, 60s));
    const SharedStatus during = status();
    EXPECT_TRUE(during.db_ok) << "MariaDB answers from the start's first steps";
    EXPECT_TRUE(during.auth_ok);
    EXPECT_FALSE(during.world_ok);

    send(Command{Command::StopServer{}});
    ASSERT_TRUE(wait_until([&] { return status().phase == Phase::Stopping; }, 60s));
    EXPECT_FALSE(test::running_pids_of(test::mangosd_exe(root())).empty()) << "said while the world still loads";
    EXPECT_EQ(status().message, "Arrêt du démarrage : le serveur de jeu finit de charger le monde, puis s'arrête…");
    ASSERT_TRUE(reaches(Phase::Installed, 60s));
    EXPECT_TRUE(services_down());
    // The server's last lines come before what the stop says of its end.
    EXPECT_TRUE(logged_in_order({"[mangosd] World initialized", "[mangosd] Halting process...",
                                 "mangosd arrêté proprement", "démarrage interrompu : arrêt demandé"}));

    // Every command queued behind the stop has run.
    send(Command{Command::LogLine{"repère"}});
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "repère") == 1; }));
    const auto lines = log();
    const auto interrupted = std::ranges::find_if(
        lines, [](const std::string& l) { return l.find("démarrage interrompu") != std::string::npos; });
    ASSERT_NE(interrupted, lines.end());
    EXPECT_EQ(count_lines_with(std::vector<std::string>(interrupted, lines.end()), "vérification : "), 1u);
}

}  // namespace
}  // namespace qro::orchestrator
