// Maintenance commands that need no database: the movement-map job, the copy
// to a writable folder, the forced end of the game, the diagnostic export.

#include "orchestrator/maintenance.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "client/tools.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "support/installation.h"
#include "support/standin.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::StateFixture;
using qro::test::wait_until;
using qro::test::write_file;

// The line that ends a repair: one sentence, its notes between semicolons.
TEST(Maintenance, TheRepairsLineJoinsItsNotesWithoutTheirFullStops) {
    // joined_notes drops each note's final full stop and joins the notes with " ; ": here the
    // first note's "contrôlée." becomes "contrôlée ;". The colon inside that note stays, so only a
    // trailing full stop is removed.
    EXPECT_EQ(joined_notes({"Manifeste Build/files-manifest.json absent : seule la présence des composants a été "
                            "contrôlée.",
                            "configurations régénérées"}),
              "Manifeste Build/files-manifest.json absent : seule la présence des composants a été contrôlée ; "
              "configurations régénérées");
    // A single note comes back unchanged, with no separator added.
    EXPECT_EQ(joined_notes({"configurations régénérées"}), "configurations régénérées");
    // An empty list gives an empty string, with no stray separator.
    EXPECT_EQ(joined_notes({}), "");
}

// The cases show the result order: missing databases first, then incomplete ones not already
// listed. For example, missing {tbcrealmd} and incomplete {tbcmangos, tbcrealmd} give {tbcrealmd,
// tbcmangos}. tbccharacters is dropped when it is only incomplete and kept only when it is
// missing.
TEST(Maintenance, RepairNeverReimportsTheCharactersDatabase) {
    using Names = std::vector<std::string>;
    // Each case holds the two inputs of databases_to_repair and the list it must return, in order.
    struct Case {
        Names missing, incomplete, expected;
    } cases[] = {
        {{}, {}, {}},
        {{"tbclogs"}, {"tbccharacters", "tbclogs"}, {"tbclogs"}},
        {{"tbccharacters"}, {"tbccharacters"}, {"tbccharacters"}},  // a missing one is created
        {{"tbcrealmd"}, {"tbcmangos", "tbcrealmd"}, {"tbcrealmd", "tbcmangos"}},
    };
    // The result is compared as a vector, so both the members and their order are checked.
    for (const auto& c : cases) EXPECT_EQ(databases_to_repair(c.missing, c.incomplete), c.expected);
}

// Half the processor count, rounded down, never below one: 7 gives 3 and 1 gives 1. An unknown
// count (nullopt) gives 2.
TEST(Maintenance, MovementMapThreadsAreHalfTheProcessors) {
    const std::pair<std::optional<unsigned>, unsigned> cases[] = {{8u, 4u}, {7u, 3u}, {2u, 1u},
                                                                  {1u, 1u}, {0u, 1u}, {std::nullopt, 2u}};
    for (const auto& [processors, threads] : cases) EXPECT_EQ(mmaps_generation_threads(processors), threads);
}

// install_target_refusal returns a reason only when it refuses a target, so has_value() stands for
// a refusal. The refused cases are the root itself (also with a trailing separator), anything
// inside it even if not yet created, and folders that hold it. They also include a ".." path that
// climbs back to the scratch folder and links that lead into the root. "jeu-copie" shares the
// prefix "jeu" but is accepted, so containment is not judged by text prefix.
TEST(Maintenance, CopyTargetMayNeitherBeNorHoldNorLieInsideTheInstallation) {
    ScratchDir scratch;
    const fs::path root = scratch / "jeu";
    fs::create_directories(root / "Server");
    fs::create_directories(scratch / "ailleurs");
#ifndef _WIN32  // MinGW's library makes no links
    // The link points at the root, so a target reached through it must be refused like the root
    // itself.
    fs::create_directory_symlink(root, scratch / "lien");
#endif
    const struct {
        fs::path target;
        bool refused;
    } cases[] = {
        {root, true},
        {root / "", true},
        {root / "Server", true},
        {root / "nouveau/dossier", true},
        {root / "Server/../..", true},
        {scratch.path(), true},
#ifndef _WIN32  // under wine the current drive's root is not the one holding the temporary folder
        {"/", true},
#endif
#ifndef _WIN32
        {scratch / "lien", true},
        {scratch / "lien/copie", true},
#endif
        {scratch / "ailleurs", false},
        {scratch / "jeu-copie", false},
        {scratch / "nouveau/jeu", false},
    };
    // Streaming the target names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(install_target_refusal(root, c.target).has_value(), c.refused) << c.target;
}

// An installation whose "executable" is a script that notes where it was started.
struct CopyFixture : StateFixture {
    // UserData, Logs and the top-level target folder are the ones the copy must leave out.
    // Server/target shows that only a top-level folder named target is skipped.
    CopyFixture() {
        write_file(root / "Server/mangos-tbc/mangosd.exe", "serveur");
        write_file(root / "Tools/outil.txt", "outil");
        write_file(root / "UserData/settings.json", "{}");
        write_file(root / "Logs/launcher.log", "journal");
        write_file(root / "target/build.o", "objet");
        write_file(root / "Server/target/garde.txt", "pas au premier niveau");
        // The program takes the running test executable's file name, so the copy finds a launcher
        // under the name it expects.
        const fs::path program = root / platform::executable_path().value().filename();
#ifdef _WIN32
        // A program of Windows' own, which records its working folder.
        qro::test::install_standin(program);
#else
        // The script writes its working folder, then the value of the root variable, one per line.
        // The test later expects both to be the target.
        write_file(program, "#!/bin/sh\npwd > demarre.txt\necho \"$QUILLMERE_ORVANE_ROOT\" >> demarre.txt\n");
        // Without the execute bit the copy could not start the script.
        fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
#endif
    }
};

// The copy runs inside dispatch_command, so the files and status are checked right after it
// returns. Only the start of the copied launcher is waited for.
TEST(Maintenance, CopyToAFolderCopiesAllButTheSkippedFoldersAndStartsTheCopy) {
    CopyFixture f;
    // Started from an installation named by the variable: the copy must open itself, not it.
    qro::test::EnvOverride root_variable(paths::kRootVariable, f.root.path().string());
    ScratchDir scratch;
    const fs::path target = scratch / "disque/Jeu";
    dispatch_command(f.o, Command{Command::InstallToFolder{target.string()}});
    const auto s = f.status();
    // A finished copy that started its launcher asks this one to exit, leaving the copy to take
    // over.
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.message, "Copie terminée : ouverture du launcher installé.");
    EXPECT_TRUE(s.exit_requested);
    EXPECT_EQ(read_file(target / "Server/mangos-tbc/mangosd.exe"), "serveur");
    EXPECT_EQ(read_file(target / "Tools/outil.txt"), "outil");
    EXPECT_EQ(read_file(target / "Server/target/garde.txt"), "pas au premier niveau");
    // The skipped folders must not exist at all in the target, not even as empty folders.
    for (const char* skipped : {"UserData", "Logs", "target"}) EXPECT_FALSE(fs::exists(target / skipped)) << skipped;
    // Named as the player reads it: with the system's separator.
    EXPECT_TRUE(f.logged("copié vers " + platform::shown_path(target)));
    EXPECT_TRUE(f.logged("launcher installé démarré"));
#ifdef _WIN32
    const fs::path copy = target / platform::executable_path().value().filename();
    ASSERT_TRUE(wait_until([&] { return !qro::test::read_standin_calls(copy).empty(); })) << "the copy was not started";
    EXPECT_TRUE(fs::equivalent(platform::utf8_path(qro::test::read_standin_calls(copy).front().cwd), target));
#else
    ASSERT_TRUE(wait_until([&] { return fs::exists(target / "demarre.txt"); })) << "the copy was not started";
    // The script writes its two lines in two steps. The file can exist with one line only, so the
    // test waits for both newlines before comparing.
    ASSERT_TRUE(wait_until([&] { return std::ranges::count(read_file(target / "demarre.txt"), '\n') == 2; }));
    EXPECT_EQ(read_file(target / "demarre.txt"), target.string() + "\n" + target.string() + "\n");
#endif
}

// Without the program in the root, the copy has no launcher to start. The files are still copied,
// as the last check shows.
TEST(Maintenance, ACopyWhoseLauncherDoesNotStartSaysWhichFolderToOpen) {
    CopyFixture f;
    fs::remove(f.root / platform::executable_path().value().filename());
    ScratchDir scratch;
    const fs::path target = scratch / "disque/Jeu";
    dispatch_command(f.o, Command{Command::InstallToFolder{target.string()}});
    const auto s = f.status();
    EXPECT_EQ(s.phase, Phase::NotInstalled);
    EXPECT_EQ(s.message, "Copie terminée, mais le launcher installé n'a pas démarré : ouvrez-le depuis le dossier " +
                             platform::shown_path(target) + ".");
    // exit_requested stays false so the message about the folder remains visible.
    EXPECT_FALSE(s.exit_requested) << "the window stays to say it";
    EXPECT_TRUE(f.logged("lancement du launcher installé impossible : ouvrez-le manuellement"));
    EXPECT_EQ(read_file(target / "Tools/outil.txt"), "outil");
}

// A refused target puts the orchestrator in InError, with the target path in the error text. An
// unusable target is reported as a failed step rather than an exit.
TEST(Maintenance, CopyIntoTheInstallationOrWhereNoFolderCanBeIsAFailedStep) {
    CopyFixture f;
    dispatch_command(f.o, Command{Command::InstallToFolder{f.root.path().string()}});
    auto s = f.status();
    EXPECT_EQ(s.phase, Phase::InError);
    ASSERT_TRUE(s.last_error);
    EXPECT_TRUE(s.last_error->starts_with("Installation : " + f.root.path().string() + " : le dossier cible"))
        << *s.last_error;
    EXPECT_FALSE(s.exit_requested);

    // A target inside the installation is refused before any folder is created for it.
    dispatch_command(f.o, Command{Command::InstallToFolder{(f.root / "Tools/copie").string()}});
    EXPECT_FALSE(fs::exists(f.root / "Tools/copie"));

    ScratchDir scratch;
    write_file(scratch / "fichier", "un fichier à la place du dossier");
    // The target's parent is a regular file, so the folder cannot be made. This error names no
    // path.
    dispatch_command(f.o, Command{Command::InstallToFolder{(scratch / "fichier/Jeu").string()}});
    s = f.status();
    EXPECT_EQ(s.last_error, "Installation : Ce n'est pas un dossier");
    EXPECT_FALSE(s.exit_requested);
}

struct GameFixture : StateFixture {
    ScratchDir other;
    GameFixture() {
        qro::test::install_standin(client() / "WoW.exe");
        qro::test::install_standin(other / "WoW.exe");
        qro::test::install_standin(other / "wine");
    }
    ~GameFixture() {
        for (const fs::path& program : {other / "WoW.exe", other / "wine", client() / "WoW.exe"})
            platform::kill_processes_of_image(program);
    }
    fs::path client() const { return root / "Client"; }
    // A failed spawn is recorded as a test failure together with its error text.
    platform::Child start(const fs::path& program, std::vector<std::string> args = {}) {
        platform::SpawnRequest request;
        request.program = program;
        request.args = std::move(args);
        auto child = platform::spawn(request);
        EXPECT_TRUE(child) << child.error();
        return std::move(*child);
    }
};

// With a held game, KillGame ends it, clears o.game and logs both the forced close and the end. It
// then returns to Ready with progress 1.
TEST(Maintenance, KillGameEndsTheHeldGameAndLeavesOtherProgramsAlone) {
    GameFixture f;
    platform::Child elsewhere = f.start(f.other / "WoW.exe");
    f.o.game = f.start(f.client() / "WoW.exe");
    // The held pid is streamed on failure to name the process that survived.
    const auto held = f.o.game->id();
    f.set_phase(Phase::GameRunning);
    dispatch_command(f.o, Command{Command::KillGame{}});
    EXPECT_FALSE(f.o.game);
    EXPECT_TRUE(qro::test::running_pids_of(f.client() / "WoW.exe").empty()) << held;
    EXPECT_EQ(f.log(), (std::vector<std::string>{"jeu fermé de force à la demande de l'utilisateur",
                                                 "WoW.exe terminé (client : " + f.client().string() + ")"}));
    auto s = f.status();
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_EQ(s.message, "Serveur opérationnel. Vous pouvez jouer.");
    EXPECT_EQ(s.progress, 1.0f);
    // try_wait() false means the other WoW.exe is still running.
    EXPECT_FALSE(elsewhere.try_wait()) << "another WoW.exe was ended";
    (void)elsewhere.kill();  // ended with the test
}

#ifndef _WIN32  // games started through wine are Linux's
// Without a held game, KillGame finds processes by the client's executable path. That includes one
// started through wine with that path as argument, while the phase stays as it was.
TEST(Maintenance, KillGameWithoutAHeldGameEndsOnlyThisClientsExecutable) {
    GameFixture f;
    platform::Child direct = f.start(f.client() / "WoW.exe");
    platform::Child through_wine = f.start(f.other / "wine", {(f.client() / "WoW.exe").string()});
    platform::Child elsewhere = f.start(f.other / "WoW.exe");
    platform::Child elsewhere_wine = f.start(f.other / "wine", {(f.other / "WoW.exe").string()});
    ASSERT_TRUE(wait_until([&] { return qro::test::read_standin_calls(f.client() / "WoW.exe").size() == 2; }));
    f.set_phase(Phase::Installed);
    dispatch_command(f.o, Command{Command::KillGame{}});
    EXPECT_TRUE(direct.wait_for(5s));
    EXPECT_TRUE(through_wine.wait_for(5s));
    EXPECT_FALSE(elsewhere.try_wait());
    EXPECT_FALSE(elsewhere_wine.try_wait());
    // Only the end line is logged here; the forced-close line belongs to a held game.
    EXPECT_EQ(f.log(), std::vector<std::string>{"WoW.exe terminé (client : " + f.client().string() + ")"});
    EXPECT_EQ(f.status().phase, Phase::Installed);
    (void)elsewhere.kill();       // ended with the test
    (void)elsewhere_wine.kill();  // ended with the test
}
#endif

// Server/Data with the sets a generation needs, and no movement maps.
void lay_data_sets(const fs::path& root) {
    // The extracted client data supplies the maps and vmaps that generation needs.
    qro::test::install_extracted_client_data(root);
    // Removing mmaps leaves generation something to produce.
    fs::remove_all(paths::resolve_server_data_dir(root) / "mmaps");
}

TEST(Maintenance, MovementMapsAreGeneratedInTheBackgroundWithHalfTheProcessors) {
    StateFixture f;
    lay_data_sets(f.root.path());
    const fs::path tool = paths::resolve_extractors_dir(f.root.path()) / "MoveMapGen.exe";
    qro::test::install_standin(tool);
    qro::test::write_standin_control(tool, {{"create", {{"mmaps", 1000}}}, {"run_ms", 300}});

    // The request only starts the job; o.mmaps_job holds it until it ends.
    dispatch_command(f.o, Command{Command::GenerateMmaps{}});
    ASSERT_TRUE(f.o.mmaps_job);
    const unsigned threads = mmaps_generation_threads(platform::processor_count());
    EXPECT_TRUE(
        f.logged("mmaps absentes : génération en arrière-plan (" + util::count_of(threads, "thread", "threads") + ")"));
    EXPECT_TRUE(std::holds_alternative<MmapsState::Generating>(f.status().mmaps_state.value));
    // The marker exists from the start of the job until it finishes.
    EXPECT_TRUE(fs::exists(client::make_mmaps_marker_path(f.root.path())));

    // A second request while it runs is refused.
    dispatch_command(f.o, Command{Command::GenerateMmaps{}});
    EXPECT_EQ(f.status().notice,
              (Notice{"La génération des mmaps est déjà en cours.", NoticePage::Settings, NoticeKind::Refused}));

    // Each run_tick lets the orchestrator poll the job. Without ticks, the state would never
    // advance to GeneratedPendingRestart.
    ASSERT_TRUE(wait_until([&] {
        run_tick(f.o);
        return std::holds_alternative<MmapsState::GeneratedPendingRestart>(f.status().mmaps_state.value);
    }));
    EXPECT_FALSE(fs::exists(client::make_mmaps_marker_path(f.root.path())));
    const auto calls = qro::test::read_standin_calls(tool);
    ASSERT_EQ(calls.size(), 1u);
    const auto& args = calls[0].args;
    // The thread count reaches the generator as the value after "--threads".
    const auto at = std::ranges::find(args, "--threads");
    ASSERT_NE(at, args.end());
    EXPECT_EQ(*std::next(at), std::to_string(threads));
    const auto seen = qro::test::read_standin_seen(tool);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["marker"], true) << "the marker is there while the generator runs";

    // Present maps are regenerated the same way.
    dispatch_command(f.o, Command{Command::GenerateMmaps{}});
    // With maps present, the log says they are regenerated, not absent. The test waits for the job
    // so nothing runs after it ends.
    EXPECT_TRUE(f.logged("mmaps régénérées : génération en arrière-plan"));
    (void)f.o.mmaps_job->wait();
}

// Without maps or vmaps, no job is started and the state stays Missing.
TEST(Maintenance, MovementMapsNeedTheMapsAndVmaps) {
    StateFixture f;
    dispatch_command(f.o, Command{Command::GenerateMmaps{}});
    EXPECT_FALSE(f.o.mmaps_job);
    EXPECT_EQ(f.log(), std::vector<std::string>{"mmaps : cartes ou vmaps absentes, génération impossible"});
    EXPECT_TRUE(std::holds_alternative<MmapsState::Missing>(f.status().mmaps_state.value));

    // No generator to start: the state says why.
    lay_data_sets(f.root.path());
    // With the data but no MoveMapGen.exe, the state turns GenerationFailed. Its error is logged
    // after "mmaps : ".
    dispatch_command(f.o, Command{Command::GenerateMmaps{}});
    const auto state = f.status().mmaps_state;
    const auto* failed = std::get_if<MmapsState::GenerationFailed>(&state.value);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(f.logged("mmaps : " + failed->error));
}

// The export is reported as a Done notice on the Backups page, and its text carries the archive
// path.
TEST(Maintenance, DiagnosticExportIsNoticedWithItsPath) {
    StateFixture f;
    dispatch_command(f.o, Command{Command::ExportDiagnostic{}});
    const auto s = f.status();
    ASSERT_TRUE(s.notice);
    ASSERT_TRUE(s.notice->text.starts_with("Diagnostic exporté : ")) << s.notice->text;
    EXPECT_EQ(s.notice->page, NoticePage::Backups);
    EXPECT_EQ(s.notice->kind, NoticeKind::Done);
    // The path is whatever follows the fixed prefix. It must name an existing regular file.
    const fs::path archive = s.notice->text.substr(std::string_view("Diagnostic exporté : ").size());
    EXPECT_TRUE(fs::is_regular_file(archive));
    EXPECT_TRUE(f.logged("diagnostic exporté : " + archive.string()));
}

}  // namespace
}  // namespace qro::orchestrator
