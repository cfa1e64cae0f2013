#include "orchestrator/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "orchestrator/command_rules.h"
#include "orchestrator/state_fixture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "support/interruption.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace qro::orchestrator {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;
using test::wait_until;

OrchestratorLimits quick_limits() {
    OrchestratorLimits limits;
    limits.command_wait = 100ms;
    return limits;
}

bool logged(const StatusHandle& status, std::string_view text) {
    auto s = status.snapshot_status();
    return std::ranges::any_of(s.log, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Quit, then the thread's end, within the limit.
void quit(const OrchestratorHandle& handle) {
    ASSERT_TRUE(handle.command_sender.send(Command{Command::Quit{}}));
    EXPECT_TRUE(wait_for_orchestrator_end(handle, test::scaled(10s)));
}

TEST(MainLoop, IncompleteInstallationIsNotInstalledAndStopWithNothingRunningSaysSo) {
    ScratchDir root;
    auto handle = start_orchestrator(root.path(), {}, {}, quick_limits());
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().phase == Phase::NotInstalled; }));
    EXPECT_TRUE(logged(handle.status, "vérification : composants INCOMPLETS"));
    auto s = handle.status.snapshot_status();
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.message, "Des composants sont absents : utilisez RÉPARER ou réinstallez.");
    EXPECT_EQ(s.components.size(), 9u);
    EXPECT_FALSE(s.client.exe_present);
    EXPECT_TRUE(logged(handle.status, "client absent ("));

    // Play with a component missing: the step fails and nothing is started.
    ASSERT_TRUE(handle.command_sender.send(Command{Command::Play{}}));
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().phase == Phase::InError; }));
    s = handle.status.snapshot_status();
    EXPECT_EQ(s.message, "Vérification : composants manquants");
    EXPECT_EQ(s.last_error, "Vérification : composants manquants");

    ASSERT_TRUE(handle.command_sender.send(Command{Command::StopServer{}}));
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().phase == Phase::NotInstalled; }));
    s = handle.status.snapshot_status();
    EXPECT_EQ(s.phase, Phase::NotInstalled);  // the quick verification after the stop
    for (const char* line : {"mangosd arr", "realmd arr", "MariaDB"}) EXPECT_FALSE(logged(handle.status, line)) << line;
    quit(handle);
}

// An unfinished restore is told where the player looks first, the status
// message and the error text of the home page, and stays there after a stop;
// the line, built from the archive's name, stays one line. The dumps the killed
// restore extracted go; a restore still running keeps its own.
TEST(MainLoop, FirstPassShowsAnUnfinishedRestoreUntilItEnds) {
    ScratchDir root;
    const std::filesystem::path backups = root / "UserData/Sauvegardes";
    test::write_file(backups / ".restauration-en-cours.json",
                     R"({"archive": "vieille\nsauvegarde.zip", "safety": "sécurité.zip"})");
    const std::string killed = ".restore-20250101-000000-" + test::ended_process_tag();
    const std::string running = ".restore-20250101-000001-" + platform::work_item_tag();
    for (const auto& folder : {killed, running, std::string(".restore-20240101-000000")})
        test::write_file(backups / folder / "tbccharacters.sql", "-- extrait");
    auto handle = start_orchestrator(root.path(), {}, {}, quick_limits());
    const std::string warning =
        "restauration inachevée de vieille sauvegarde.zip : les personnages et les comptes peuvent être incomplets ; "
        "la sauvegarde de sécurité sécurité.zip remet l'état d'avant la restauration";
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().last_error == warning; }));
    EXPECT_EQ(test::folder_entries(backups), (std::vector<std::string>{".restauration-en-cours.json", running}));
    auto s = handle.status.snapshot_status();
    EXPECT_EQ(s.message, warning);
    EXPECT_TRUE(logged(handle.status, warning));
    const std::string file = test::read_file(root / "Logs/launcher.log");
    EXPECT_EQ(file.find("vieille\n"), std::string::npos) << file;

    ASSERT_TRUE(handle.command_sender.send(Command{Command::StopServer{}}));
    // The stop ends with a second verification, which puts the warning back
    // (its line, the same as the first's, is not logged again).
    ASSERT_TRUE(handle.command_sender.send(Command{Command::LogLine{"après l'arrêt"}}));
    ASSERT_TRUE(wait_until([&] { return logged(handle.status, "après l'arrêt"); }));
    s = handle.status.snapshot_status();
    EXPECT_EQ(s.message, warning);
    EXPECT_EQ(s.last_error, warning);
    quit(handle);

    // A marker that cannot be read still says that a restore did not complete.
    test::write_file(root / "UserData/Sauvegardes/.restauration-en-cours.json", "illisible");
    auto again = start_orchestrator(root.path(), {}, {}, quick_limits());
    ASSERT_TRUE(wait_until([&] {
        const auto e = again.status.snapshot_status().last_error;
        return e && e->starts_with("restauration inachevée");
    }));
    EXPECT_TRUE(again.status.snapshot_status().message.starts_with("restauration inachevée"));
    quit(again);
}

TEST(MainLoop, ReadOnlyInstallationRefusesToStart) {
    ScratchDir scratch;
    // Nothing can be made under it: a file where the installation's folder goes.
    const std::filesystem::path root = scratch / "support";
    test::write_file(root, "un fichier à la place du dossier");
    auto handle = start_orchestrator(root, {}, {}, quick_limits());
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().read_only; }));
    auto s = handle.status.snapshot_status();
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.message, "Ce dossier est en lecture seule (CD, DVD ou dossier protégé).");
    EXPECT_TRUE(logged(handle.status, "support en lecture seule : " + root.string()));
    EXPECT_TRUE(s.components.empty());  // no verification

    ASSERT_TRUE(handle.command_sender.send(Command{Command::StartServer{}}));
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().phase == Phase::InError; }));
    EXPECT_EQ(handle.status.snapshot_status().last_error,
              "Démarrage : Ce dossier est en lecture seule (CD, DVD ou dossier protégé).");
    quit(handle);
}

// The installation can be written but its UserData cannot: that folder is
// named, and no copy of the whole installation is offered.
TEST(MainLoop, UnwritableUserDataAloneIsNamed) {
    ScratchDir root;
    test::write_file(root / "UserData", "un fichier à la place du dossier");
    auto handle = start_orchestrator(root.path(), {}, {}, quick_limits());
    const std::string text =
        "Impossible d'écrire dans le dossier " + (root / "UserData").string() + " : Ce n'est pas un dossier";
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().last_error == text; }));
    auto s = handle.status.snapshot_status();
    EXPECT_FALSE(s.read_only);
    EXPECT_EQ(s.message, text);
    EXPECT_TRUE(logged(handle.status, text));
    EXPECT_EQ(s.components.size(), 9u) << "the verification ran";

    ASSERT_TRUE(handle.command_sender.send(Command{Command::StartServer{}}));
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().phase == Phase::InError; }));
    EXPECT_EQ(handle.status.snapshot_status().last_error, "Démarrage : " + text);
    quit(handle);
}

// Started in a folder that is no installation (a downloads folder): the status
// says where the program goes; repair, the starts, the backups, the diagnostic
// and the settings are refused there, and nothing is written in it.
TEST(MainLoop, OutsideAnInstallationNothingStartsAndNothingIsWritten) {
    ScratchDir root;
    test::write_file(root / "quillmere-orvane.exe", "");
    auto handle = start_orchestrator(root.path(), {}, {}, quick_limits(), std::nullopt, false);
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().message == kNoInstallation; }));
    auto s = handle.status.snapshot_status();
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.last_error, std::string(kNoInstallation));
    EXPECT_TRUE(s.held.no_installation);

    for (Command command :
         {Command{Command::Repair{}}, Command{Command::StartServer{}}, Command{Command::Play{}},
          Command{Command::ReimportWorld{}}, Command{Command::GenerateMmaps{}},
          Command{Command::InstallToFolder{(root / "copie").string()}}, Command{Command::ExportDiagnostic{}},
          Command{Command::BackupNow{"manuelle"}}, Command{Command::ApplySettings{}}})
        ASSERT_TRUE(handle.command_sender.send(std::move(command)));
    ASSERT_TRUE(wait_until([&] { return handle.status.snapshot_status().settings_saves == 1; }));
    s = handle.status.snapshot_status();
    EXPECT_EQ(s.settings_save_error, "Enregistrement impossible : " + std::string(kNoInstallation));
    ASSERT_TRUE(s.notice);
    EXPECT_EQ(s.notice->text, kNoInstallation);
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.message, kNoInstallation);
    EXPECT_EQ(test::folder_entries(root.path()), std::vector<std::string>{"quillmere-orvane.exe"});
    quit(handle);
}

TEST(MainLoop, ApplySettingsSavesThemAndDroppedSendersEndTheThread) {
    ScratchDir root;
    settings::Settings settings;
    settings.partybots_enabled = true;
    auto handle = start_orchestrator(root.path(), settings, {}, quick_limits());
    EXPECT_TRUE(handle.status.snapshot_status().playerbots_enabled);
    settings::Settings edited = settings;
    edited.partybots_enabled = false;
    ASSERT_TRUE(handle.command_sender.send(Command{Command::ApplySettings{edited, settings}}));
    ASSERT_TRUE(wait_until([&] { return !handle.status.snapshot_status().playerbots_enabled; }));
    EXPECT_EQ(settings::load_settings(root / "UserData/settings.json"), edited);

    // The window gone without a Quit: the loop sees every sender gone and ends.
    StatusHandle status = handle.status;
    auto ended = handle.ended;
    { auto moved = std::move(handle.command_sender); }
    EXPECT_TRUE(ended->wait(10s));
    EXPECT_TRUE(logged(status, "vérification"));
}

// A notice stays through the end of the work that made it (a backup's failure
// said in Maintenance, then the phase found again), and goes at the next
// change of phase: a stop or a start makes it stale.
TEST(MainLoop, ANoticeGoesAtTheFirstChangeOfPhaseAfterItsWork) {
    test::StateFixture f;
    ASSERT_TRUE(f.commands.send(Command{Command::BackupNow{"x"}}));
    ASSERT_TRUE(f.commands.send(Command{Command::RefreshBackups{}}));
    ASSERT_TRUE(f.commands.send(Command{Command::StartServer{}}));
    ASSERT_TRUE(f.commands.send(Command{Command::Quit{}}));
    const Notice failed{"Sauvegarde impossible : x", NoticePage::Backups, NoticeKind::Failed};
    std::vector<std::optional<Notice>> seen;
    run_main_loop(f.o, [&](Orchestrator& o, Command command) {
        if (std::holds_alternative<Command::BackupNow>(command.value)) {
            const Phase found = o.status.phase;
            return_to_phase(o.status, Phase::Maintenance, "Sauvegarde en cours…", 0.0f);
            set_notice(o.status, failed);
            return_to_phase(o.status, found, "", 0.0f);
        } else if (std::holds_alternative<Command::RefreshBackups>(command.value)) {
            seen.push_back(o.status.shared().snapshot_status().notice);  // another work, no phase change
        } else {
            set_status(o.status, Phase::Verifying, "Vérification des fichiers…", 0.05f);
            seen.push_back(o.status.shared().snapshot_status().notice);
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], failed);
    EXPECT_EQ(seen[1], std::nullopt);
}

// The window greys its controls by what the guard decides by: once a command
// has changed what the orchestrator holds, the record says so before the next.
TEST(MainLoop, WhatTheGuardDecidesByIsPublishedAfterEachCommand) {
    test::StateFixture f;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.commands.send(Command{Command::RefreshBackups{}}));
    ASSERT_TRUE(f.commands.send(Command{Command::Quit{}}));
    std::vector<HeldState> seen;
    run_main_loop(f.o, [&](Orchestrator& o, Command) {
        seen.push_back(o.status.shared().snapshot_status().held);
        // A database taken into use, then let go.
        if (seen.size() == 1) o.services.db_context = database::DbContext{};
        else o.services.db_context.reset();
    });
    const HeldState none;
    const HeldState database{.db_context = true, .services_up = true};
    EXPECT_EQ(seen, (std::vector{none, database, none}));
}

// A command that throws ends the thread through its exit sequence: the held
// login server is stopped, the text is logged and the status shows it.
TEST(MainLoop, AnExceptionInACommandEndsTheThreadThroughTheStop) {
    test::StateFixture f;
    const auto realmd = test::realmd_exe(f.root.path());
    test::install_standin(realmd);
    test::write_standin_control(realmd, {{"fault", "never_listen"}});
    platform::SpawnRequest launch;
    launch.program = realmd;
    auto child = platform::spawn(launch);
    ASSERT_TRUE(child) << child.error();
    const auto pid = child->id();
    f.o.services.realmd = std::move(*child);

    ASSERT_TRUE(f.commands.send(Command{Command::RefreshBackups{}}));
    ASSERT_TRUE(f.commands.send(Command{Command::Verify{}}));
    int run = 0;
    run_main_loop(f.o, [&](Orchestrator&, Command) {
        ++run;
        throw std::runtime_error("panne injectée");
    });
    EXPECT_EQ(run, 1) << "the loop ended at the fault";
    const std::string text = "erreur interne : panne injectée (relancez le launcher)";
    const auto log = f.log();
    const auto fault = std::ranges::find(log, "ERREUR " + text);
    ASSERT_NE(fault, log.end());
    EXPECT_NE(std::find(fault, log.end(), "realmd arrêté"), log.end()) << "stopped after the fault";
    EXPECT_TRUE(platform::process_has_ended(pid));
    const auto s = f.status();
    EXPECT_EQ(s.phase, Phase::InError);
    EXPECT_EQ(s.message, "E" + text.substr(1));
    EXPECT_EQ(s.last_error, "E" + text.substr(1));
}

}  // namespace
}  // namespace qro::orchestrator
