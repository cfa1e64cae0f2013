#include "orchestrator/dispatch.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "orchestrator/command_rules.h"
#include "orchestrator/maintenance.h"
#include "orchestrator/state_fixture.h"
#include "shared/thread_check.h"

namespace qro::orchestrator {
namespace {

using Kind = GuardDecision::Kind;

// Typed out once: the rows' constant must say the system's own words.
constexpr std::string_view kPatches =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";

GuardDecision run() { return {}; }
GuardDecision drop() { return {Kind::Drop, {}}; }
GuardDecision notice(std::string_view t) { return {Kind::Notice, t}; }

// Every command, as made by default.
template <std::size_t... I>
std::vector<Command> every_command(std::index_sequence<I...>) {
    return {Command{CommandVariant{std::in_place_index<I>}}...};
}

constexpr Phase kAllPhases[] = {Phase::NotInstalled,     Phase::Installed,    Phase::Verifying,     Phase::Initializing,
                                Phase::StartingDatabase, Phase::StartingAuth, Phase::StartingWorld, Phase::Ready,
                                Phase::GameRunning,      Phase::Stopping,     Phase::InError,       Phase::Maintenance};

// The guard does what the command's row says, for every command, phase and
// held state: the first refusal that applies decides; a window-only one lets
// the command run (its sequence decides), a silent one drops it, the others
// say the row's text where the row's answer sends it.
TEST(Dispatch, TheGuardAnswersAsTheRowSays) {
    for (const Command& command : every_command(std::make_index_sequence<kCommandCount>{})) {
        const CommandRule& rule = command_rule(command);
        for (const Phase phase : kAllPhases) {
            for (unsigned bits = 0; bits < 128; ++bits) {
                const HeldState held{.mmaps_job = (bits & 1) != 0,
                                     .world_server = (bits & 2) != 0,
                                     .db_context = (bits & 4) != 0,
                                     .services_up = (bits & 8) != 0,
                                     .no_installation = (bits & 64) != 0,
                                     .client_valid = (bits & 16) != 0,
                                     .heidisql_installed = (bits & 32) != 0};
                const Refusal* refusal = refusal_of(rule, phase, held);
                GuardDecision expected = run();
                if (refusal && refusal->answer == Answer::Drop) expected = drop();
                if (refusal && refusal->answer == Answer::Notice) expected = notice(refusal->text);
                if (refusal && refusal->answer == Answer::ExplorerError)
                    expected = {Kind::ExplorerError, refusal->text};
                if (expected.kind == Kind::Notice || expected.kind == Kind::ExplorerError) {
                    EXPECT_FALSE(expected.text.empty()) << "a refusal in words without its words";
                }
                EXPECT_EQ(command_guard(command, phase, held), expected)
                    << "command #" << command.value.index() << " in phase " << static_cast<int>(phase) << ", held "
                    << bits;
            }
        }
    }
}

// What the rows must say, by hand: the orders that decide between two
// refusals, and the refusals the player meets.
TEST(Dispatch, GuardTable) {
    struct Case {
        Command command;
        Phase phase;
        HeldState held;
        GuardDecision expected;
    };
    const HeldState none;
    const HeldState db{.db_context = true};
    const HeldState heidi{.heidisql_installed = true};
    const Case cases[] = {
        // The starts, the verification and the backup wait for a quiet installation.
        {{Command::StartServer{}}, Phase::Verifying, none, drop()},
        {{Command::Play{}}, Phase::StartingWorld, none, drop()},
        {{Command::Verify{}}, Phase::Maintenance, none, drop()},
        {{Command::BackupNow{"x"}}, Phase::Stopping, none, drop()},
        // A close's stop runs whatever holds, and so does a stop in the game; a line for the log always goes.
        {{Command::StopServer{.closing = true}}, Phase::Stopping, none, run()},
        {{Command::StopServer{}}, Phase::GameRunning, none, run()},
        {{Command::StopServer{}}, Phase::InError, HeldState{.world_server = true, .db_context = true}, run()},
        {{Command::LogLine{"x"}}, Phase::GameRunning, none, run()},
        // Dropped without a word while busy; the busy set is tested before the game's.
        {{Command::SetRandomBotCount{5}}, Phase::Verifying, none, drop()},
        {{Command::SetRandomBotCount{5}}, Phase::Ready, none, run()},
        {{Command::RestoreBackup{"a.zip"}}, Phase::Verifying, none, drop()},
        {{Command::RestoreBackup{"a.zip"}}, Phase::GameRunning, none, notice(kNoRestoreDuringGame)},
        {{Command::RestoreBackup{"a.zip"}}, Phase::Ready, none, run()},
        {{Command::ReimportWorld{}}, Phase::GameRunning, none, notice(kNoReimportDuringGame)},
        {{Command::Repair{}}, Phase::GameRunning, none, drop()},
        {{Command::Repair{}}, Phase::InError, none, run()},
        {{Command::DeleteAccount{"bob"}}, Phase::GameRunning, none, notice(kNoAccountDeletionDuringGame)},
        {{Command::DeleteAccount{"bob"}}, Phase::Verifying, none, run()},
        // What is held, before the phase.
        {{Command::GenerateMmaps{}}, Phase::Verifying, HeldState{.mmaps_job = true}, notice(kMmapsAlreadyRunning)},
        {{Command::GenerateMmaps{}}, Phase::Verifying, none, run()},
        {{Command::DeleteRandomBots{}},
         Phase::Installed,
         HeldState{.world_server = true},
         notice(kRandomBotsConnected)},
        {{Command::DeleteRandomBots{}}, Phase::Installed, none, run()},
        // Window-only: the sequence says itself what it does then.
        {{Command::StartServer{}}, Phase::Ready, none, run()},
        // A patch is not built while busy either; refreshing the lists is always allowed.
        {{Command::SetPatchEnabled{"p", true}}, Phase::StartingWorld, none, run()},
        {{Command::BuildPatch{"src"}}, Phase::StartingWorld, none, notice(kPatches)},
        {{Command::RefreshPatches{}}, Phase::GameRunning, none, run()},
        {{Command::DeleteAddOn{"a"}}, Phase::Maintenance, none, run()},
        // HeidiSQL first needs the tool, then the database.
        {{Command::OpenHeidiSql{}}, Phase::Ready, none, notice(kHeidiSqlMissing)},
        {{Command::OpenHeidiSql{}}, Phase::Ready, heidi, notice(kDatabaseDown)},
        {{Command::OpenHeidiSql{}}, Phase::Ready, HeldState{.db_context = true, .heidisql_installed = true}, run()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_guard(c.command, c.phase, c.held), c.expected)
            << "command #" << c.command.value.index() << " in phase " << static_cast<int>(c.phase);
    }
    // The game holds the patches and AddOns.
    const std::pair<Command, std::string_view> game_files[] = {
        {{Command::SetPatchEnabled{"p", true}}, kPatches}, {{Command::AddPatch{"f"}}, kPatches},
        {{Command::DeletePatch{"p"}}, kPatches},           {{Command::BuildPatch{"src"}}, kPatches},
        {{Command::InstallAddOns{"z"}}, kAddonsInUse},     {{Command::SetAddOnEnabled{"a", false}}, kAddonsInUse},
        {{Command::DeleteAddOn{"a"}}, kAddonsInUse},
    };
    for (const auto& [command, text] : game_files)
        EXPECT_EQ(command_guard(command, Phase::GameRunning, {}), notice(text)) << "command #" << command.value.index();
    // Every explorer request needs a database context, and says so to the explorer.
    for (const Command& command : {
             Command{Command::ListTables{"tbcrealmd"}},
             Command{Command::RunQuery{"tbcrealmd", "SELECT 1"}},
             Command{Command::ExecuteStatement{"tbcrealmd", "DO 1"}},
             Command{Command::LoadTablePage{"tbcrealmd", "realmlist", "", std::nullopt, 0}},
             Command{Command::UpdateCell{"tbcrealmd", "realmlist", {{"id", "1"}}, "name", "x"}},
             Command{Command::DeleteRow{"tbcrealmd", "realmlist", {{"id", "1"}}}},
             Command{Command::InsertRow{"tbcrealmd", "realmlist", {"id"}, {"2"}}},
         }) {
        EXPECT_EQ(command_guard(command, Phase::Ready, none), (GuardDecision{Kind::ExplorerError, kDatabaseDown}))
            << "command #" << command.value.index();
        EXPECT_EQ(command_guard(command, Phase::Ready, db), run()) << "command #" << command.value.index();
    }
    // Outside an installation nothing is started or written, whatever the phase;
    // what only reads still runs.
    const HeldState outside{.no_installation = true, .client_valid = true};
    for (const Phase phase : {Phase::NotInstalled, Phase::Installed, Phase::InError}) {
        for (const Command& command : {Command{Command::StartServer{}}, Command{Command::Play{}},
                                       Command{Command::Repair{}}, Command{Command::InstallToFolder{"/ailleurs"}}})
            EXPECT_EQ(command_guard(command, phase, outside), drop()) << "command #" << command.value.index();
        for (const Command& command : {Command{Command::ReimportWorld{}}, Command{Command::GenerateMmaps{}},
                                       Command{Command::BackupNow{"x"}}, Command{Command::RestoreBackup{"a.zip"}},
                                       Command{Command::DeleteBackup{"a.zip"}}, Command{Command::ExportDiagnostic{}},
                                       Command{Command::SetRandomBotCount{5}}, Command{Command::DeleteRandomBots{}}})
            EXPECT_EQ(command_guard(command, phase, outside), notice(kNoInstallation))
                << "command #" << command.value.index();
        for (const Command& command :
             {Command{Command::Verify{}}, Command{Command::RefreshBackups{}}, Command{Command::StopServer{}}})
            EXPECT_EQ(command_guard(command, phase, outside), run()) << "command #" << command.value.index();
    }
    // A quit and a line for the log get through in every phase.
    for (const Command& command : {Command{Command::Quit{}}, Command{Command::LogLine{"x"}}})
        for (const Phase phase : kAllPhases)
            EXPECT_EQ(command_guard(command, phase, {}), run())
                << "command #" << command.value.index() << " in phase " << static_cast<int>(phase);
}

// Every database context the orchestrator makes waits on the server as its
// limits say: the connection's opening, each read and write, a dump followed.
TEST(Limits, TheDatabaseContextCarriesTheStatesLimits) {
    test::StateFixture f;
    f.o.limits.database_io = std::chrono::milliseconds(4100);
    f.o.limits.database_connect = std::chrono::milliseconds(5200);
    f.o.limits.dump_follow_pause = std::chrono::milliseconds(7);
    const database::DbContext ctx = database_context(f.o, {"mangos", "p", "r"});
    EXPECT_EQ(ctx.root, f.root.path());
    EXPECT_EQ(ctx.io_limit, std::chrono::milliseconds(4100));
    EXPECT_EQ(ctx.connect_limit, std::chrono::milliseconds(5200));
    EXPECT_EQ(ctx.dump_follow_pause, std::chrono::milliseconds(7));
    EXPECT_EQ(database::build_connection_opts(ctx, true).connect_timeout, std::chrono::seconds(6));
}

TEST(Dispatch, ALineFromTheWindowGoesToTheLogOnly) {
    test::StateFixture f;
    f.set_phase(Phase::GameRunning);
    dispatch_command(f.o,
                     Command{Command::LogLine{"Impossible d'ouvrir le dossier /jeu : xdg-open a échoué (code 4)"}});
    ASSERT_EQ(f.log().size(), 1u);
    EXPECT_TRUE(f.logged("Impossible d'ouvrir le dossier /jeu : xdg-open a échoué (code 4)"));
    EXPECT_FALSE(f.status().notice);
    EXPECT_EQ(f.status().phase, Phase::GameRunning);
}

// A notice ends with the next action on its page, whatever that action says;
// an action on another page leaves it.
TEST(Dispatch, TheNextActionOnItsPageEndsANotice) {
    test::StateFixture f;
    dispatch_command(f.o, Command{Command::SetPatchEnabled{"patch-5.MPQ", false}});
    ASSERT_TRUE(f.status().notice);
    dispatch_command(f.o, Command{Command::RefreshBackups{}});
    dispatch_command(f.o, Command{Command::LogLine{"ligne"}});
    EXPECT_EQ(f.status().notice, (Notice{"patch-5.MPQ : introuvable", NoticePage::Patches, NoticeKind::Failed}));
    dispatch_command(f.o, Command{Command::RefreshPatches{}});
    EXPECT_FALSE(f.status().notice);

    // A refusal is the next action's own notice.
    dispatch_command(f.o, Command{Command::SetPatchEnabled{"patch-5.MPQ", false}});
    f.set_phase(Phase::GameRunning);
    dispatch_command(f.o, Command{Command::DeletePatch{"patch-5.MPQ"}});
    EXPECT_EQ(f.status().notice, (Notice{std::string(kPatches), NoticePage::Patches, NoticeKind::Refused}));
}

// The repair's message points at its report: the next work the player asks for
// puts back the phase's own message, so that it does not stay for ever.
TEST(Dispatch, TheRepairsMessageGoesWithTheNextWork) {
    for (const Phase phase : {Phase::Ready, Phase::Installed}) {
        test::StateFixture f;
        set_report(f.o.status, VerificationReport{}, phase, kRepairDoneMessage);
        dispatch_command(f.o, Command{Command::LogLine{"ligne"}});
        EXPECT_EQ(f.status().message, kRepairDoneMessage);
        dispatch_command(f.o, Command{Command::RefreshBackups{}});
        EXPECT_EQ(f.status().message,
                  phase == Phase::Ready ? std::string(kReadyMessage) : start_message(f.status().client));
        EXPECT_EQ(f.status().phase, phase);
    }
}

// A close drops what was queued for the launcher that is going away: the player
// who closed it during a start must not find a restore asked on the command
// line done. A stop and a line for the log still run.
TEST(Dispatch, CommandsWaitingAtACloseAreDroppedAndLogged) {
    for (const Command& close : {Command{Command::StopServer{.closing = true}}, Command{Command::Quit{}}}) {
        test::StateFixture f;
        const Phase before = f.status().phase;
        ASSERT_TRUE(f.commands.send(Command{close}));
        dispatch_command(f.o, Command{Command::RestoreBackup{platform::path_text(f.root / "sauvegarde.zip")}});
        dispatch_command(f.o, Command{Command::DeleteBackup{platform::path_text(f.root / "ancienne.zip")}});
        dispatch_command(f.o, Command{Command::LogLine{"ligne de la fenêtre"}});
        EXPECT_EQ(f.log(), (std::vector<std::string>{
                               "fermeture demandée : commande RestoreBackup abandonnée sans être exécutée",
                               "fermeture demandée : commande DeleteBackup abandonnée sans être exécutée",
                               "ligne de la fenêtre",
                           }));
        EXPECT_EQ(f.status().phase, before);
        dispatch_command(f.o, Command{Command::StopServer{}});
        EXPECT_TRUE(f.logged("vérification : ")) << "a stop still runs";
    }

    // The stop button is no close: what waits behind it runs.
    test::StateFixture stop;
    ASSERT_TRUE(stop.commands.send(Command{Command::StopServer{}}));
    dispatch_command(stop.o, Command{Command::DeleteBackup{platform::path_text(stop.root / "ancienne.zip")}});
    EXPECT_TRUE(stop.logged("suppression impossible : "));

    // Once the close's stop ran, what the window still sends is dropped too.
    test::StateFixture after;
    dispatch_command(after.o, Command{Command::StopServer{.closing = true}});
    dispatch_command(after.o, Command{Command::StartServer{}});
    EXPECT_TRUE(after.logged("fermeture demandée : commande StartServer abandonnée sans être exécutée"));
    EXPECT_FALSE(after.logged("ERREUR"));
}

// Work the command line asked for and did not get done is said in the log
// under its switches and kept for the exit code, whether it was refused, found
// nothing to work on, failed its step or came too late; what the window asks
// for, or work done, leaves the mark unset.
TEST(Dispatch, RefusedCommandLineWorkIsLoggedAndMarked) {
    const auto failed = [](const test::StateFixture& f) { return f.status().command_line_failed; };
    struct Case {
        Command command;
        Phase phase;
        std::string logged;
    } cases[] = {
        {Command{Command::SetPatchEnabled{"nope.MPQ", true}, "--do patchon nope.MPQ"}, Phase::Installed,
         "ligne de commande « --do patchon nope.MPQ » : nope.MPQ : introuvable"},
        {Command{Command::SetAddOnEnabled{"Absent", true}, "--do addonon Absent"}, Phase::Installed,
         "ligne de commande « --do addonon Absent » : Absent : introuvable"},
        {Command{Command::DeleteAddOn{"Absent"}, "--do addondel Absent"}, Phase::Installed,
         "ligne de commande « --do addondel Absent » : Absent : introuvable"},
        {Command{Command::RestoreBackup{"/nonexistent.zip"}, "--do restore /nonexistent.zip"}, Phase::GameRunning,
         "ligne de commande « --do restore /nonexistent.zip » : Impossible de restaurer pendant que le jeu est "
         "lancé"},
        {Command{Command::RestoreBackup{"/nonexistent.zip"}, "--do restore /nonexistent.zip"}, Phase::Maintenance,
         "ligne de commande « --do restore /nonexistent.zip » : refusée, le launcher était occupé"},
        {Command{Command::BuildPatch{"/dossier-absent"}, "--do mpqbuild /dossier-absent"}, Phase::Installed,
         "ligne de commande « --do mpqbuild /dossier-absent » : Ajout impossible"},
        // A failed step, as the status shows it.
        {Command{Command::Repair{}, "--do repair"}, Phase::Installed,
         "ligne de commande « --do repair » : Réparation : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        test::StateFixture f;
        f.set_phase(c.phase);
        Command from_window = c.command;
        from_window.command_line.clear();
        dispatch_command(f.o, std::move(from_window));
        EXPECT_FALSE(failed(f));
        EXPECT_FALSE(f.logged("ligne de commande"));
        f.set_phase(c.phase);
        dispatch_command(f.o, Command{c.command});
        EXPECT_TRUE(failed(f));
        EXPECT_TRUE(f.logged(c.logged)) << testing::PrintToString(f.log());
    }

    // Dropped at a close.
    test::StateFixture closing;
    ASSERT_TRUE(closing.commands.send(Command{Command::Quit{}}));
    dispatch_command(closing.o, Command{Command::Verify{}, "--do verify"});
    EXPECT_TRUE(closing.logged("ligne de commande « --do verify » : abandonnée à la fermeture du launcher"));
    EXPECT_TRUE(failed(closing));

    // Done.
    test::StateFixture done;
    dispatch_command(done.o, Command{Command::Verify{}, "--do verify"});
    EXPECT_TRUE(done.logged("fichiers gérés : "));
    EXPECT_FALSE(failed(done));
    EXPECT_FALSE(done.logged("ligne de commande"));
}

// An archive that is missing, or no backup, is found so before anything is
// stopped or started: the phase stays, no MariaDB is started for it.
TEST(Dispatch, ARestoreReadsItsArchiveBeforeAnythingElse) {
    test::StateFixture f;
    test::write_file(f.root / "pas-une-sauvegarde.zip", "texte");
    const std::string missing = platform::path_text(f.root / "absente.zip");
    const std::string not_zip = platform::path_text(f.root / "pas-une-sauvegarde.zip");
    for (const std::string& archive : {missing, not_zip}) {
        SCOPED_TRACE(archive);
        dispatch_command(f.o, Command{Command::RestoreBackup{archive}});
        const SharedStatus s = f.status();
        EXPECT_EQ(s.phase, Phase::Installed);
        ASSERT_TRUE(s.notice);
        EXPECT_TRUE(s.notice->text.starts_with("Restauration impossible : ")) << s.notice->text;
        EXPECT_EQ(s.notice->kind, NoticeKind::Refused);
        EXPECT_EQ(s.notice->page, NoticePage::Backups);
        EXPECT_TRUE(f.logged("restauration impossible : "));
    }
    EXPECT_TRUE(f.logged("restauration impossible : archive introuvable ou invalide : " + missing));
    EXPECT_FALSE(f.logged("MariaDB"));
    EXPECT_FALSE(std::filesystem::exists(f.root / "Server" / "Config" / "my.ini"));
}

// The state belongs to the thread that built it: the dispatcher called from
// any other ends the program before touching it.
TEST(ThreadRulesDeathTest, TheDispatcherCalledFromAnotherThreadEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::StateFixture f;
    dispatch_command(f.o, Command{Command::RefreshBackups{}});
    EXPECT_DEATH(std::thread([&] { dispatch_command(f.o, Command{Command::RefreshBackups{}}); }).join(),
                 "dispatch_command.* : appel.* hors du thread orchestrateur");
}

}  // namespace
}  // namespace qro::orchestrator
