// quillmere-orvane.exe under wine, with the Windows demo installation's
// services, in installation folders whose programs lie past MAX_PATH: a first
// start reaches the world and the close stops everything; a launcher killed
// with the world running leaves its login server and MariaDB to the next start,
// which stops them first, and --quit-after stops everything; JOUER starts the
// game; a second copy touches nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <string>

#include "database/mariadb_paths.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "support/ui_wine.h"
#include "ui/already_open.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time enough for a start under wine to reach the world (its client data
// already extracted), scaled as the tests' deadlines.
std::string quit_after() { return std::to_string(scaled(std::chrono::seconds(20)).count() / 1000); }

// At about 210 characters, MariaDB's initialiser lies past MAX_PATH; the
// client's data is there already (the extraction takes long under wine).
class WindowsFirstStart : public WindowsProgramWithServices {
protected:
    WindowsFirstStart() { root_length_ = 211; }
    void SetUp() override {
        WindowsProgramWithServices::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        install_extracted_client_data(demo_.root);
    }
};

// At 285 every program and working folder of the installation does.
class WindowsProgram : public WindowsProgramWithServices {
protected:
    WindowsProgram() { root_length_ = 285; }
    void SetUp() override {
        WindowsProgramWithServices::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        install_databases_beforehand();
        install_extracted_client_data(demo_.root);
    }
};

TEST_F(WindowsFirstStart, ReachesTheWorldAndTheNextStartStopsWhatAKilledLauncherLeft) {
    ProgramRun first(display_, scratch_ / "premier", {.root = demo_.root, .args = {"--start"}, .wine = wine_.get()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_until([&] { return log_count("monde opérationnel") == 1; }, 240s))
        << log() << first.error_output();
    EXPECT_EQ(log_count("première initialisation du datadir MariaDB"), 1u) << log();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(first.wait(180s), 0) << log() << first.error_output();
    EXPECT_EQ(log_count("mangosd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("MariaDB arrêtée"), 1u) << log();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    expect_everything_stopped();
    // Probed each second while it ran, MariaDB logged none of the probes.
    const std::string mariadb_log = read_file(demo_.root / "Logs" / "mariadb-error.log");
    EXPECT_NE(mariadb_log.find("ready for connections"), std::string::npos) << mariadb_log;
    EXPECT_EQ(mariadb_log.find("Aborted connection"), std::string::npos) << mariadb_log;

    // Killed with the world running: the login server and MariaDB run on; the
    // world server saves and ends once its console closes.
    std::size_t from = log().size();
    {
        ProgramRun killed(display_, scratch_ / "tué", {.root = demo_.root, .args = {"--start"}, .wine = wine_.get()});
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(wait_until([&] { return log_count("monde opérationnel", from) == 1; }, 240s))
            << log(from) << killed.error_output();
        ASSERT_TRUE(killed.signal(SIGKILL));
        EXPECT_EQ(killed.wait(30s), -SIGKILL);
    }
    EXPECT_TRUE(wait_until([&] { return running_windows_pids_of(mangosd_exe(demo_.root)).empty(); }, 30s));
    EXPECT_NE(read_standin_console(mangosd_exe(demo_.root)).find("<fin de l'entrée>"), std::string::npos);
    ASSERT_EQ(running_windows_pids_of(realmd_exe(demo_.root)).size(), 1u);
    ASSERT_EQ(running_windows_pids_of(database::mariadb_bin_dir(demo_.root) / "mariadbd.exe").size(), 1u);

    from = log().size();
    ProgramRun next(display_, scratch_ / "suivant",
                    {.root = demo_.root, .args = {"--start", "--quit-after", quit_after()}, .wine = wine_.get()});
    ASSERT_TRUE(next.started());
    EXPECT_EQ(next.wait(300s), 0) << log(from) << next.error_output();
    EXPECT_GE(log_count("exécution précédente du launcher interrompue", from), 1u) << log(from);
    EXPECT_EQ(log_count("monde opérationnel", from), 1u) << log(from);
    EXPECT_EQ(log_count("ERREUR", from), 0u) << log(from);
    expect_everything_stopped();
}

// JOUER starts the game; a second launcher on the installation only says that
// the first is open, and the first's services and game are left as they are.
TEST_F(WindowsProgram, PlayStartsTheGameAndASecondCopyTouchesNothing) {
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .wine = wine_.get()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return log_count("monde opérationnel") == 1; }, 240s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    // JOUER, where the headless frames lay it out in that state.
    const ui::TraceItem play = play_button_when_ready();
    // Clicked once the window shows it enabled (its caption white).
    ASSERT_TRUE(wait_until([&] { return coloured(window_picture(display_), play, {255, 255, 255}) > 20; }, 30s));
    ASSERT_TRUE(display_.server_click(kProgramWindowTitle, int((play.min.x + play.max.x) / 2),
                                      int((play.min.y + play.max.y) / 2)));
    ASSERT_TRUE(wait_until([&] { return log_count("jeu lancé") == 1; }, 60s)) << log();
    const fs::path game_program = demo_.root / "Client" / "WoW.exe";
    const auto game = running_windows_pids_of(game_program);
    ASSERT_EQ(game.size(), 1u);
    const auto servers =
        std::array{running_windows_pids_of(mangosd_exe(demo_.root)), running_windows_pids_of(realmd_exe(demo_.root))};
    const fs::path database_program = database::mariadb_bin_dir(demo_.root) / "mariadbd.exe";
    const auto database = running_windows_pids_of(database_program);
    ASSERT_EQ(database.size(), 1u);
    const std::string log_before = log();

    ProgramRun second(display_, scratch_ / "second",
                      {.root = demo_.root, .args = {"--start", "--quit-after", "1"}, .wine = wine_.get()});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(60s), 0) << second.error_output();
    const ui::RgbaImage shot = load_png(second.screenshot());
    EXPECT_EQ(shot.width, ui::kAlreadyOpenWidth);
    EXPECT_EQ(shot.height, ui::kAlreadyOpenHeight);
    EXPECT_GT(count_pixels(shot, {0, 0}, {float(shot.width), 40}, ui::kGold, 30), 100) << "its text";
    EXPECT_EQ(log(), log_before) << "the second launcher writes nothing";
    EXPECT_EQ(running_windows_pids_of(game_program), game);
    EXPECT_EQ(running_windows_pids_of(mangosd_exe(demo_.root)), servers[0]);
    EXPECT_EQ(running_windows_pids_of(realmd_exe(demo_.root)), servers[1]);
    EXPECT_EQ(running_windows_pids_of(database_program), database);

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(180s), 0) << program.error_output();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    expect_everything_stopped();
    // The game outlives the launcher; the prefix's end ends it.
    EXPECT_EQ(running_windows_pids_of(game_program), game);
}

}  // namespace
}  // namespace qro::test
