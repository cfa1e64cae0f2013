// The sequences on a state built in the test, without the thread and without
// any server: the paths that need no MariaDB.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "client/archives.h"
#include "client/client_check.h"
#include "client/tools.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "orchestrator/backups.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "orchestrator/verification.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "support/mariadb_fixture.h"
#include "support/pe_image.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScratchDir;
using test::write_file;

// The movement-map generator played by the stand-in.
platform::Child start_job(const fs::path& root, const util::Json& control) {
    const fs::path exe = paths::resolve_extractors_dir(root) / "MoveMapGen.exe";
    test::install_standin(exe);
    test::write_standin_control(exe, control);
    platform::SpawnRequest launch;
    launch.program = exe;
    launch.working_dir = paths::resolve_server_data_dir(root);
    fs::create_directories(launch.working_dir);
    auto child = platform::spawn(launch);
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

TEST(Sequences, ClientFolderIsTheSettingWithoutBlanksOrClientUnderTheRoot) {
    struct Case {
        std::string setting;
        std::string expected;  // relative to the root when it starts with "@"
    } cases[] = {{"", "@Client"}, {"   \t", "@Client"}, {"  /jeux/WoW 2.4.3 ", "/jeux/WoW 2.4.3"}};
    for (const auto& c : cases) {
        settings::Settings settings;
        settings.client_dir = c.setting;
        test::StateFixture f(settings);
        const fs::path expected =
            c.expected.starts_with("@") ? f.root.path() / c.expected.substr(1) : fs::path(c.expected);
        EXPECT_EQ(resolve_client_folder(f.o), expected) << "'" << c.setting << "'";
    }
}

TEST(Sequences, MovementMapJobOutcomes) {
    struct Case {
        util::Json control;
        bool pending_restart;
        std::string line;
    } cases[] = {
        {{{"create", {{"mmaps", 1000}}}},
         true,
         "mmaps générées en arrière-plan : prises en compte au prochain démarrage du serveur"},
        {{{"create", {{"mmaps", 3}}}}, false, "ERREUR mmaps : MoveMapGenerator terminé (code 0)"},
        {{{"exit_code", 2}}, false, "ERREUR mmaps : MoveMapGenerator terminé (code 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control.dump());
        test::StateFixture f;
        ASSERT_TRUE(client::write_mmaps_marker(f.root.path()));
        f.o.mmaps_job = start_job(f.root.path(), c.control);
        set_mmaps_state(f.o.status, {MmapsState::Generating{}});
        refresh_mmaps_state(f.o);  // a held job keeps its state
        EXPECT_TRUE(std::holds_alternative<MmapsState::Generating>(f.status().mmaps_state.value));

        ASSERT_TRUE(test::wait_until([&] {
            run_tick(f.o);
            return !f.o.mmaps_job;
        }));
        const auto state = f.status().mmaps_state.value;
        if (c.pending_restart) {
            EXPECT_TRUE(std::holds_alternative<MmapsState::GeneratedPendingRestart>(state));
        } else {
            ASSERT_TRUE(std::holds_alternative<MmapsState::GenerationFailed>(state));
            EXPECT_EQ("ERREUR mmaps : " + std::get<MmapsState::GenerationFailed>(state).error, c.line);
        }
        EXPECT_EQ(f.log().back(), c.line);
        // The marker goes only with a generation that ended well.
        EXPECT_EQ(fs::exists(client::make_mmaps_marker_path(f.root.path())), c.control.contains("exit_code"));
        // A finished generation is not overwritten by the next refresh.
        refresh_mmaps_state(f.o);
        EXPECT_EQ(f.status().mmaps_state.value, state);
    }
}

TEST(Sequences, ShutdownEndsARunningMovementMapJobAndKeepsItsMarker) {
    test::StateFixture f;
    ASSERT_TRUE(client::write_mmaps_marker(f.root.path()));
    f.o.mmaps_job = start_job(f.root.path(), {{"run_ms", 600000}});
    const auto pid = f.o.mmaps_job->id();
    shutdown_orchestrator(f.o);
    EXPECT_FALSE(f.o.mmaps_job);
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }));
    EXPECT_EQ(f.log().back(),
              "génération des mmaps interrompue par la fermeture du launcher : reprendra au prochain démarrage du "
              "serveur");
    EXPECT_TRUE(fs::exists(client::make_mmaps_marker_path(f.root.path())));
}

TEST(Sequences, BackupDoesNothingInABusyPhaseAndReportsAFailureAsANotice) {
    test::StateFixture f;
    set_status(f.o.status, Phase::StartingWorld, "Chargement du monde…", 0.7f);
    dispatch_command(f.o, Command{Command::BackupNow{"manuelle"}});
    EXPECT_TRUE(f.status().log.empty());
    EXPECT_EQ(f.status().message, "Chargement du monde…");

    // Before the first start: no data folder, so no database to export. It is
    // said, and nothing is made to find it out.
    set_status(f.o.status, Phase::Installed, "avant", 0.0f);
    run_backup(f.o, "manuelle");
    const auto s = f.status();
    EXPECT_EQ(s.phase, Phase::Installed);
    EXPECT_EQ(s.message, "avant");
    const std::string why = "les bases n'existent pas encore : démarrez le serveur une première fois";
    EXPECT_EQ(s.notice, (Notice{"Sauvegarde impossible : " + why, NoticePage::Backups, NoticeKind::Failed}));
    EXPECT_EQ(f.log().back(), "ERREUR sauvegarde : " + why);
    EXPECT_FALSE(f.o.services.db_context);
    EXPECT_FALSE(f.o.services.mariadb_temporary);
    // Neither a data folder nor the database's credentials.
    EXPECT_FALSE(fs::exists(f.root / "UserData"));
}

// With the services stopped a backup is the work in progress, as a restore is:
// the window's buttons wait and a close waits for it (its stop ending a dump
// under way). It ends in the phase it found, its last error kept.
TEST(Sequences, BackupWithTheServicesStoppedIsABusyPhase) {
    for (const Phase found : {Phase::Installed, Phase::InError}) {
        SCOPED_TRACE(static_cast<int>(found));
        test::StateFixture f;
        // The database's start holds the backup until the test has seen its phase.
        fs::create_directories(database::mariadb_datadir(f.root.path()) / "mysql");
        const fs::path release = f.root / "fin";
        // Found from the server's own path (Server/Database/mariadb/bin), which reads the same on both systems.
        test::install_script_program(
            database::mariadb_bin_dir(f.root.path()) / "mariadbd.exe",
            "while [ ! -e \"$(dirname \"$0\")/../../../../fin\" ]; do sleep 0.01; done\nexit 1");
        if (found == Phase::InError) fail_status(f.o.status, "x : y");
        return_to_phase(f.o.status, found, "avant", 0.0f);

        SharedStatus during;
        std::thread watcher([&] {
            (void)test::wait_until([&] { return f.status().message == "Sauvegarde en cours…"; });
            during = f.status();
            write_file(release, "");
        });
        run_backup(f.o, "manuelle");
        watcher.join();
        EXPECT_EQ(during.phase, Phase::Maintenance);
        EXPECT_EQ(status_word(during), "SAUVEGARDE");
        EXPECT_TRUE(is_busy_phase(during.phase));
        const auto s = f.status();
        EXPECT_EQ(s.phase, found);
        EXPECT_EQ(s.message, "avant");
        EXPECT_EQ(s.last_error, found == Phase::InError ? std::optional<std::string>("X : y") : std::nullopt);
        EXPECT_EQ(status_word(s), status_word(found));
        EXPECT_EQ(s.notice, (Notice{"Sauvegarde impossible : mariadbd s'est arrêté (code 1), voir " +
                                        platform::shown_path_text("Logs/mariadb-error.log"),
                                    NoticePage::Backups, NoticeKind::Failed}));
    }
}

TEST(Sequences, FullVerificationComesBackToThePhaseItFoundWithAReport) {
    test::StateFixture f;
    set_status(f.o.status, Phase::Ready, "Serveur opérationnel. Vous pouvez jouer.", 1.0f);
    verify_installation(f.o, true);
    auto s = f.status();
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_EQ(s.message, "Serveur opérationnel. Vous pouvez jouer.");
    EXPECT_EQ(s.progress, 0.0f);
    EXPECT_EQ(s.report_revision, 1u);
    ASSERT_TRUE(s.report);
    EXPECT_FALSE(s.report->manifest_present);
    EXPECT_EQ(s.report->files_checked, 0u);
    EXPECT_EQ(s.report->notes, std::vector<std::string>{platform::shown_path_text(
                                   "Manifeste Build/files-manifest.json absent : seule la présence des composants a "
                                   "été contrôlée.")});
    EXPECT_EQ(s.report->data_sets.size(), 4u);
    EXPECT_FALSE(s.report->databases_complete) << "no database answering: no test made";
    EXPECT_EQ(f.log().back(), "fichiers gérés : 0 vérifié, 0 manquant, 0 altéré");

    // InError: back to InError, the last error cleared on the way.
    fail_status(f.o.status, "x : y");
    verify_installation(f.o, true);
    s = f.status();
    EXPECT_EQ(s.phase, Phase::InError);
    EXPECT_EQ(s.message, client::client_problem(s.client)) << "no client here: JOUER cannot act";
    EXPECT_FALSE(s.last_error);

    // A busy phase: none.
    f.set_phase(Phase::Maintenance);
    dispatch_command(f.o, Command{Command::Verify{}});
    EXPECT_EQ(f.status().report_revision, 2u) << "no new report";
    EXPECT_EQ(f.status().phase, Phase::Maintenance);
}

// With the server stopped, as after a crash, the databases cannot be checked,
// but an import cut short is marked on disk: that one is named as incomplete.
TEST(Sequences, FullVerificationWithTheServerStoppedNamesAnImportCutShort) {
    test::StateFixture f;
    for (const char* name : {"tbclogs", "tbcmangos"}) write_file(database::import_mark_path(f.root.path(), name), name);
    verify_installation(f.o, true);
    const auto s = f.status();
    ASSERT_TRUE(s.report);
    EXPECT_EQ(s.report->databases_complete, false);
    const std::string note =
        "Bases de données absentes ou incomplètes : tbcmangos, tbclogs (import interrompu) ; les autres bases n'ont "
        "pas été contrôlées (base arrêtée)";
    EXPECT_EQ(std::ranges::count(s.report->notes, note), 1);
    EXPECT_EQ(f.log().back(), note);
}

// Every component of the installation present.
void write_components(const fs::path& root) {
    const fs::path mangos = paths::resolve_mangos_dir(root);
    for (const char* name : {"mangosd.exe", "realmd.exe", "mangosd.conf.dist", "realmd.conf.dist",
                             "aiplayerbot.conf.dist", "ahbot.conf.dist"})
        write_file(mangos / name, "x");
    write_file(database::mariadb_bin_dir(root) / "mariadbd.exe", "x");
    write_file(paths::resolve_extractors_dir(root) / "ad.exe", "x");
    write_file(paths::resolve_sql_dump_dir(root) / "tbcmangos.sql", "x");
}

TEST(Sequences, QuickVerificationRepairsTheIdlePhaseButKeepsTheLastError) {
    test::StateFixture f;
    write_components(f.root.path());
    fail_status(f.o.status, "démarrage realmd : x");
    verify_installation(f.o, false);
    auto s = f.status();
    EXPECT_EQ(s.phase, Phase::Installed);
    EXPECT_EQ(s.message, client::client_problem(s.client)) << "no client here: JOUER cannot act";
    EXPECT_EQ(s.last_error, "Démarrage realmd : x") << "a sentence, where the log keeps the step's name";
    EXPECT_TRUE(std::ranges::all_of(s.components, [](const auto& c) { return c.present; }));
    EXPECT_EQ(f.log().back().substr(0, 35), "vérification : composants OK, clie");
}

// The opening's check and a start's right after it find the same: the log says
// it once. What is logged between them, or a check the player asks for, says
// it again.
TEST(Sequences, AQuickCheckThatFindsWhatTheLineBeforeSaysIsNotLoggedAgain) {
    test::StateFixture f;
    write_components(f.root.path());
    const auto checks = [&] { return f.count("vérification : composants OK"); };
    verify_installation(f.o, false);
    verify_installation(f.o, false);
    EXPECT_EQ(checks(), 1u);
    log_line(f.o, "autre chose");
    verify_installation(f.o, false);
    EXPECT_EQ(checks(), 2u);
    verify_installation(f.o, true);
    EXPECT_EQ(checks(), 3u);
    // Something else found is said at once.
    fs::remove(paths::resolve_extractors_dir(f.root.path()) / "ad.exe");
    verify_installation(f.o, false);
    EXPECT_EQ(f.count("vérification : composants INCOMPLETS"), 1u);
}

// An idle installation invites to play only when the client can: otherwise its
// message is what the client check found.
TEST(Sequences, IdleMessageSaysWhatKeepsTheClientFromPlaying) {
    test::StateFixture f;
    write_components(f.root.path());
    verify_installation(f.o, false);
    auto s = f.status();
    ASSERT_FALSE(client::is_valid_client(s.client));
    EXPECT_EQ(s.message, client::client_problem(s.client));
    EXPECT_TRUE(s.message.starts_with("WoW.exe introuvable dans ")) << s.message;

    const fs::path client = f.root.path() / "Client";
    write_file(client / "WoW.exe", test::make_pe_image(test::encode_version_block(test::make_version_info({}))).bytes);
    for (auto name : client::REQUIRED_ARCHIVES) write_file(client / "Data" / std::string(name), "mpq");
    verify_installation(f.o, false);
    EXPECT_EQ(f.status().message, kStartMessage);
    verify_installation(f.o, true);
    EXPECT_EQ(f.status().message, kStartMessage);

    fs::remove(client / "Data" / "common.MPQ");
    verify_installation(f.o, false);
    EXPECT_EQ(f.status().message, "Archives absentes de " + (client / "Data").string() + " : common.MPQ.");
}

}  // namespace
}  // namespace qro::orchestrator
