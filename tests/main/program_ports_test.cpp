// The real program on a virtual display, with the services of a demo
// installation: closing the window while they run stops them first, and a
// --do command reaches the orchestrator before the window closes.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>

#include "backup/backup.h"
#include "paths/paths.h"
#include "support/demo_install.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "ui/already_open.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A second launcher on the installation (a double click, a shortcut clicked
// while the first window is hidden) leaves the first one's game and servers as
// they are: it says the launcher is already open and ends. Closing the first
// window while the services run then stops them once.
TEST_F(ProgramWithServices, SecondCopyTouchesNothingAndClosingWhileServicesRunStopsThemOnce) {
    install_databases_beforehand();
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return log().find("monde opérationnel") != std::string::npos; }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    // JOUER, where the headless frames lay it out in that state.
    const ui::TraceItem play = play_button_when_ready();
    // Clicked once the window shows it enabled (its caption white).
    ASSERT_TRUE(wait_until([&] { return coloured(window_picture(display_), play, {255, 255, 255}) > 20; }, 20s));
    ASSERT_TRUE(
        display_.click(kProgramWindowTitle, int((play.min.x + play.max.x) / 2), int((play.min.y + play.max.y) / 2)));
    ASSERT_TRUE(wait_until([&] { return log().find("jeu lancé") != std::string::npos; }, 30s)) << log();
    const fs::path game_program = demo_.bin / "wine";
    const auto game = running_pids_of(game_program);
    ASSERT_EQ(game.size(), 1u);
    const auto servers = std::array{running_pids_of(mangosd_exe(demo_.root)), running_pids_of(realmd_exe(demo_.root))};
    const auto database = server_pids_of_root(demo_.root);
    ASSERT_FALSE(database.empty());
    const std::string log_before = log();

    ProgramRun second(display_, scratch_ / "second",
                      {.root = demo_.root, .args = {"--start", "--quit-after", "1"}, .path_first = demo_.bin});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(60s), 0) << second.error_output();
    const ui::RgbaImage shot = load_png(second.screenshot());
    EXPECT_EQ(shot.width, ui::kAlreadyOpenWidth);
    EXPECT_EQ(shot.height, ui::kAlreadyOpenHeight);
    EXPECT_GT(count_pixels(shot, {0, 0}, {float(shot.width), 40}, ui::kGold, 30), 100) << "its text";
    EXPECT_EQ(log(), log_before) << "the second launcher writes nothing";
    EXPECT_EQ(running_pids_of(game_program), game);
    EXPECT_EQ(running_pids_of(mangosd_exe(demo_.root)), servers[0]);
    EXPECT_EQ(running_pids_of(realmd_exe(demo_.root)), servers[1]);
    EXPECT_EQ(server_pids_of_root(demo_.root), database);

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    // The window waits for the stop: the world server gets its shutdown line first.
    ASSERT_TRUE(wait_until(
        [&] { return read_standin_console(mangosd_exe(demo_.root)).find("server shutdown 0") != std::string::npos; },
        30s));
    EXPECT_TRUE(display_.has_window(kProgramWindowTitle));
    // A second click while closing changes nothing.
    display_.request_close(kProgramWindowTitle);

    EXPECT_EQ(program.wait(180s), 0) << program.error_output();
    EXPECT_EQ(log_count("mangosd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("realmd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    EXPECT_EQ(log_count("exécution précédente"), 0u) << log();
    expect_everything_stopped();
    // The game is let go by the stop, not ended.
    EXPECT_EQ(running_pids_of(game_program), game);
    for (auto pid : game) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A world that never finishes loading: closing the window cuts the start short,
// stops what it had started, and the program ends.
TEST_F(ProgramWithServices, ClosingDuringAStartEndsTheStartThenCloses) {
    install_databases_beforehand();
    write_standin_control(mangosd_exe(demo_.root), {{"fault", "never_ready"}});
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return !running_pids_of(mangosd_exe(demo_.root)).empty(); }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << log() << program.error_output();
    EXPECT_EQ(log_count("démarrage interrompu : arrêt demandé"), 1u) << log();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    EXPECT_EQ(log_count("realmd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("MariaDB arrêtée"), 1u) << log();
    expect_everything_stopped();
}

// A background movement-map job that takes minutes: JOUER starts the servers
// and the game without waiting for it, and closing the window ends the job with
// the services, so that the program ends at once.
TEST_F(ProgramWithServices, PlayNeverWaitsForAMovementMapJobAndACloseEndsIt) {
    install_databases_beforehand();
    install_extracted_client_data(demo_.root);
    const fs::path generator = paths::resolve_extractors_dir(demo_.root) / "MoveMapGen.exe";
    write_standin_control(generator, {{"create", {{"mmaps", 1000}}}, {"run_ms", 600'000}});
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--do", "mmaps"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return !running_pids_of(generator).empty(); }, 60s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));

    // JOUER where the headless frames lay it out, clicked until the start begins
    // (the window enables it once the first pass has checked the client).
    AppHarness shadow;
    shadow.frames(3);
    const ui::TraceItem play = laid_out(shadow.ui.trace().items, "JOUER", ui::WidgetKind::Button);
    ASSERT_TRUE(wait_until(
        [&] {
            display_.click(kProgramWindowTitle, int((play.min.x + play.max.x) / 2), int((play.min.y + play.max.y) / 2));
            // The start's verification, after the first pass's.
            return wait_until([&] { return log_count("vérification : ") >= 2; }, 2s);
        },
        30s))
        << log();
    ASSERT_TRUE(wait_until([&] { return log_count("jeu lancé") == 1; }, 120s)) << log();
    EXPECT_EQ(log_count("le serveur démarre sans l'attendre"), 1u) << log();
    EXPECT_FALSE(running_pids_of(generator).empty()) << "the job goes on beside the game";

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << log() << program.error_output();
    EXPECT_TRUE(running_pids_of(generator).empty());
    EXPECT_EQ(log_count("génération des mmaps interrompue par la fermeture du launcher"), 1u) << log();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    expect_everything_stopped();
    // The game client outlives the launcher: this one is the test's to end.
    for (auto pid : running_pids_of(demo_.bin / "wine")) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(ProgramWithServices, DoBackupMakesABackupBeforeTheProgramEnds) {
    // The databases a first start makes, made here.
    install_databases_beforehand();
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--do", "backup"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    // Closed once it is made: a close during the backup would end its dump.
    ASSERT_TRUE(wait_until([&] { return log_count("sauvegarde créée") == 1; }, 180s)) << log();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(240s), 0) << program.error_output();
    const auto backups = backup::list_backups(demo_.root);
    ASSERT_EQ(backups.size(), 1u) << log();
    EXPECT_EQ(backups[0].manifest.label, "test automatique");
    expect_everything_stopped();
}

}  // namespace
}  // namespace qro::test
