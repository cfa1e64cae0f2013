#include "orchestrator/dispatch.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <thread>

#include "orchestrator/state_fixture.h"
#include "shared/thread_check.h"

namespace qro::orchestrator {
namespace {

using Kind = GuardDecision::Kind;

constexpr std::string_view kPatches =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";
constexpr std::string_view kAddons = "Le jeu est lancé : fermez-le avant de modifier les AddOns.";
constexpr std::string_view kNoDb = "La base de données doit être démarrée.";

GuardDecision run() { return {}; }
GuardDecision drop() { return {Kind::Drop, {}}; }
GuardDecision notice(std::string_view t) { return {Kind::Notice, t}; }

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
    const HeldState heidi_db{.db_context = true, .heidisql_installed = true};
    const Case cases[] = {
        // The starts, the verification and the backup wait for a quiet installation.
        {{Command::StartServer{}}, Phase::Verifying, none, drop()},
        {{Command::Play{}}, Phase::StartingWorld, none, drop()},
        {{Command::Verify{}}, Phase::Maintenance, none, drop()},
        {{Command::BackupNow{"x"}}, Phase::Stopping, none, drop()},
        {{Command::StopServer{}}, Phase::GameRunning, none, run()},
        {{Command::StopServer{}}, Phase::InError, HeldState{.world_server = true, .db_context = true}, run()},
        {{Command::Quit{}}, Phase::Verifying, none, run()},
        {{Command::LogLine{"xdg-open introuvable dans PATH"}}, Phase::StartingWorld, none, run()},
        {{Command::LogLine{"x"}}, Phase::GameRunning, none, run()},
        // Dropped without a word in the busy set.
        {{Command::RestoreBackup{"a.zip"}}, Phase::Verifying, none, drop()},
        {{Command::SetRandomBotCount{5}}, Phase::Verifying, none, drop()},
        {{Command::ReimportWorld{}}, Phase::Verifying, none, drop()},
        {{Command::SetRandomBotCount{5}}, Phase::Ready, none, run()},
        // Repair: busy or GameRunning.
        {{Command::Repair{}}, Phase::GameRunning, none, drop()},
        {{Command::Repair{}}, Phase::Maintenance, none, drop()},
        {{Command::Repair{}}, Phase::InError, none, run()},
        // The busy set is tested before GameRunning; GameRunning is not busy.
        {{Command::RestoreBackup{"a.zip"}},
         Phase::GameRunning,
         none,
         notice("Impossible de restaurer pendant que le jeu est lancé : fermez le jeu d'abord.")},
        {{Command::ReimportWorld{}},
         Phase::GameRunning,
         none,
         notice("Impossible de réimporter la base monde pendant que le jeu est lancé : fermez le jeu d'abord.")},
        {{Command::RestoreBackup{"a.zip"}}, Phase::Ready, none, run()},
        {{Command::DeleteAccount{"bob"}},
         Phase::GameRunning,
         none,
         notice("Impossible de supprimer un compte pendant que le jeu est lancé.")},
        {{Command::DeleteAccount{"bob"}}, Phase::Verifying, none, run()},
        // What is held.
        {{Command::GenerateMmaps{}},
         Phase::Ready,
         HeldState{.mmaps_job = true},
         notice("La génération des mmaps est déjà en cours.")},
        {{Command::GenerateMmaps{}}, Phase::Ready, none, run()},
        {{Command::DeleteRandomBots{}},
         Phase::Installed,
         HeldState{.world_server = true},
         notice("Arrêtez d'abord le serveur : les bots aléatoires sont connectés tant qu'il tourne.")},
        {{Command::DeleteRandomBots{}}, Phase::Installed, none, run()},
        // Patches: GameRunning, and BuildPatch also in the busy set, with the same notice.
        {{Command::BuildPatch{"src"}}, Phase::StartingWorld, none, notice(kPatches)},
        {{Command::SetPatchEnabled{"p", true}}, Phase::StartingWorld, none, run()},
        {{Command::SetPatchEnabled{"p", true}}, Phase::GameRunning, none, notice(kPatches)},
        {{Command::AddPatch{"f"}}, Phase::GameRunning, none, notice(kPatches)},
        {{Command::DeletePatch{"p"}}, Phase::GameRunning, none, notice(kPatches)},
        {{Command::BuildPatch{"src"}}, Phase::GameRunning, none, notice(kPatches)},
        {{Command::RefreshPatches{}}, Phase::GameRunning, none, run()},
        {{Command::InstallAddOns{"z"}}, Phase::GameRunning, none, notice(kAddons)},
        {{Command::SetAddOnEnabled{"a", false}}, Phase::GameRunning, none, notice(kAddons)},
        {{Command::DeleteAddOn{"a"}}, Phase::GameRunning, none, notice(kAddons)},
        {{Command::DeleteAddOn{"a"}}, Phase::Maintenance, none, run()},
        // The explorer needs a database context; HeidiSQL first needs the tool.
        {{Command::ListTables{"tbcrealmd"}}, Phase::Ready, none, {Kind::ExplorerError, kNoDb}},
        {{Command::RunQuery{"tbcrealmd", "SELECT 1"}}, Phase::Ready, none, {Kind::ExplorerError, kNoDb}},
        {{Command::ExecuteStatement{"tbcrealmd", "DO 1"}}, Phase::Ready, none, {Kind::ExplorerError, kNoDb}},
        {{Command::LoadTablePage{"tbcrealmd", "realmlist", "", std::nullopt, 0}},
         Phase::Ready,
         none,
         {Kind::ExplorerError, kNoDb}},
        {{Command::UpdateCell{"tbcrealmd", "realmlist", {{"id", "1"}}, "name", "x"}},
         Phase::Ready,
         none,
         {Kind::ExplorerError, kNoDb}},
        {{Command::DeleteRow{"tbcrealmd", "realmlist", {{"id", "1"}}}},
         Phase::Ready,
         none,
         {Kind::ExplorerError, kNoDb}},
        {{Command::InsertRow{"tbcrealmd", "realmlist", {"id"}, {"2"}}},
         Phase::Ready,
         none,
         {Kind::ExplorerError, kNoDb}},
        {{Command::ListTables{"tbcrealmd"}}, Phase::Ready, db, run()},
        {{Command::DeleteRow{"tbcrealmd", "realmlist", {{"id", "1"}}}}, Phase::Ready, db, run()},
        {{Command::OpenHeidiSql{}}, Phase::Ready, db, notice("HeidiSQL n'est pas installé dans Tools/HeidiSQL.")},
        {{Command::OpenHeidiSql{}}, Phase::Ready, heidi, notice(kNoDb)},
        {{Command::OpenHeidiSql{}}, Phase::Ready, heidi_db, run()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_guard(c.command, c.phase, c.held), c.expected)
            << "command #" << c.command.value.index() << " in phase " << static_cast<int>(c.phase);
    }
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
