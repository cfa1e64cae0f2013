// The real program on a virtual display, with the services of a demo
// installation: closing the window while they run stops them first, and a
// --do command reaches the orchestrator before the window closes.

#include <gtest/gtest.h>

#include <algorithm>

#include "backup/backup.h"
#include "credentials/credentials.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "support/demo_install.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/ui_program.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kWindowTitle = kProgramWindowTitle;

TEST_F(ProgramWithServices, ClosingWhileServicesRunStopsThemOnceThenCloses) {
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return log().find("monde opérationnel") != std::string::npos; }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kWindowTitle); }));

    ASSERT_TRUE(display_.request_close(kWindowTitle));
    // The window waits for the stop: the world server gets its shutdown line first.
    ASSERT_TRUE(wait_until(
        [&] { return read_standin_console(mangosd_exe(demo_.root)).find("server shutdown 0") != std::string::npos; },
        30s));
    EXPECT_TRUE(display_.has_window(kWindowTitle));
    // A second click while closing changes nothing.
    display_.request_close(kWindowTitle);

    EXPECT_EQ(program.wait(180s), 0) << program.error_output();
    EXPECT_EQ(log_count("mangosd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("realmd arrêté"), 1u) << log();
    expect_everything_stopped();
}

// A world that never finishes loading: closing the window cuts the start short,
// stops what it had started, and the program ends.
TEST_F(ProgramWithServices, ClosingDuringAStartEndsTheStartThenCloses) {
    write_standin_control(mangosd_exe(demo_.root), {{"fault", "never_ready"}});
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return !running_pids_of(mangosd_exe(demo_.root)).empty(); }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kWindowTitle); }));

    ASSERT_TRUE(display_.request_close(kWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << log() << program.error_output();
    EXPECT_EQ(log_count("démarrage interrompu : arrêt demandé"), 1u) << log();
    EXPECT_EQ(log_count("ERREUR"), 0u) << log();
    EXPECT_EQ(log_count("realmd arrêté"), 1u) << log();
    EXPECT_EQ(log_count("MariaDB arrêtée"), 1u) << log();
    expect_everything_stopped();
}

TEST_F(ProgramWithServices, DoBackupMakesABackupBeforeTheProgramEnds) {
    // The databases a first start makes, made here: the close after a second
    // would cut the program's own start short.
    const database::DbContext ctx{demo_.root, test_credentials()};
    write_file(paths::resolve_credentials_path(demo_.root), credentials::serialize_credentials(ctx.credentials));
    copy_initialized_datadir(demo_.root);
    ASSERT_TRUE(database::write_my_ini(ctx));
    {
        auto started = database::start_mariadb(ctx, 60s, 200ms);
        ASSERT_TRUE(started && started->started);
        std::vector<std::string> names;
        for (const auto& d : database::kServerDatabases) names.emplace_back(d.name);
        const auto installed = database::install_databases(ctx, names, {});
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_TRUE(database::stop_mariadb(ctx, 60s, 200ms, started->process));
    }
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--do", "backup", "--quit-after", "1"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait(240s), 0) << program.error_output();
    const auto backups = backup::list_backups(demo_.root);
    ASSERT_EQ(backups.size(), 1u) << log();
    EXPECT_EQ(backups[0].manifest.label, "test automatique");
    expect_everything_stopped();
}

}  // namespace
}  // namespace qro::test
