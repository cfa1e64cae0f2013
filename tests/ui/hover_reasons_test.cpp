// A disabled button whose reason the page does not show says it on hover.

#include <gtest/gtest.h>

#include <functional>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// Each case builds a fresh harness on its page, sets the shared status and optionally the app's
// own state, and then reads the traced button by caption; an empty reason means the button must be
// enabled with no hover text.
TEST(HoverReasons, DisabledButtonsSayWhyOnHover) {
    const std::string choose_account =
        "Choisissez d'abord un compte dans la liste pour changer son mot de passe ou son niveau GM.";
    const std::string choose_backup = "Choisissez d'abord une sauvegarde dans la liste.";
    const std::string database_down = "La base de données doit être démarrée.";
    const auto up = [](SharedStatus& s) {
        s.phase = Phase::Ready;
        s.db_ok = true;
        s.world_ok = true;
    };
    // Calls up first and then overrides the phase that up set to Ready, so this order is what
    // leaves the phase at GameRunning.
    const auto game = [&](SharedStatus& s) {
        up(s);
        s.phase = Phase::GameRunning;
    };
    // Adds one backup whose path equals the selection set in the delete case below; with that pair
    // the delete button is expected enabled with an empty reason.
    const auto with_backup = [&](SharedStatus& s) {
        up(s);
        BackupInfo backup;
        backup.path = "/jeu/UserData/Sauvegardes/b.zip";
        backup.manifest.created = "2024-06-12 21:14:10";
        s.backup_list.push_back(backup);
    };
    // Returns a lambda that captures the text by value, because it is stored in a Case and run
    // after editor has returned; it switches the explorer to the SQL console and fills its editor.
    const auto editor = [](std::string text) {
        return [text](LauncherApp& app) {
            app.explorer.view = ExplorerView::SqlConsole;
            app.explorer.console.editor_text = text;
        };
    };
    struct Case {
        std::string page;
        std::function<void(SharedStatus&)> state;
        std::function<void(LauncherApp&)> app;
        std::string caption;
        std::string reason;
    } cases[] = {
        {"accounts", up, {}, "Appliquer le niveau GM", choose_account},
        {"accounts", [](SharedStatus& s) { s.phase = Phase::Installed; }, {}, "Actualiser", database_down},
        {"database", up, editor("UPDATE characters SET level = 70"), "Exécuter (lecture)",
         "Cette instruction n'est pas une lecture (SELECT, SHOW, DESCRIBE, EXPLAIN) : utilisez « Exécuter "
         "(écriture) »."},
        {"database", up, editor("SELECT 1"), "Exécuter (écriture)",
         "Cette instruction ne fait que lire : utilisez « Exécuter (lecture) »."},
        {"database", up, editor("  "), "Exécuter (écriture)", "Écrivez d'abord une instruction."},
        {"backups", up, {}, "Restaurer la sélection", choose_backup},
        {"backups", up, {}, "Supprimer la sélection", choose_backup},
        {"backups", with_backup,
         [](LauncherApp& app) { app.backups.selected_backup = "/jeu/UserData/Sauvegardes/b.zip"; },
         "Supprimer la sélection", ""},
        {"settings",
         game,
         {},
         "Réimporter la base monde…",
         "Impossible de réimporter la base monde pendant que le jeu est lancé : fermez le jeu d'abord."},
        {"settings",
         [](SharedStatus& s) {
             // Generating state together with a held mmaps job is what makes the generate button
             // refuse with "already running".
             s.mmaps_state.value = orchestrator::MmapsState::Generating{};
             s.held.mmaps_job = true;
         },
         {},
         "Générer les mmaps (long)",
         "La génération des mmaps est déjà en cours."},
        {"logs",
         [](SharedStatus&) {},
         {},
         "Envoyer",
         "Le serveur de jeu doit être opérationnel pour recevoir une commande de la console."},
        {"",
         [](SharedStatus& s) {
             // InError phase while the launcher services are still held: the start button on the
             // default page must refuse and ask for them to be stopped first.
             s.phase = Phase::InError;
             s.world_ok = true;
             s.held.services_up = true;
         },
         {},
         "DÉMARRER LE SERVEUR",
         "Les services du launcher tournent encore : arrêtez-les d'abord."},
    };
    // A new harness per case keeps one case's status and selection from leaking into the next.
    for (const Case& c : cases) {
        AppHarness h({.start_word = c.page, .display = {980, 1400}});
        h.set_status(c.state);
        if (c.app) c.app(h.app());
        // Two frames are drawn so that the trace reflects the state set above before the button is
        // read.
        h.frames(2);
        const TraceItem& button = h.ui.button(c.caption);
        // Enabled exactly when no reason is expected: a case with text expects a disabled button.
        EXPECT_EQ(button.enabled, c.reason.empty()) << c.caption;
        EXPECT_EQ(button.hover_text, c.reason) << c.caption;
        if (!c.reason.empty()) {
            // Beyond the recorded text, an actual hover must show the same reason; enabled buttons
            // have none to show.
            EXPECT_EQ(h.ui.hover(c.caption), c.reason) << c.caption;
        }
    }
}

// A reason shown in the list of accounts: deleting while the game runs.
TEST(HoverReasons, AnAccountCannotBeDeletedWhileTheGameRunsAndSaysSo) {
    AppHarness h({.start_word = "accounts"});
    h.set_status([](SharedStatus& s) {
        s.phase = Phase::GameRunning;
        s.db_ok = true;
        // One account row is enough for the list to draw its Supprimer button, while GameRunning
        // makes that button refuse.
        s.account_list.push_back({"ALICE", 0, "2024-06-12", 1});
    });
    h.frames(2);
    EXPECT_FALSE(h.ui.button("Supprimer").enabled);
    EXPECT_EQ(h.ui.button("Supprimer").hover_text, "Impossible de supprimer un compte pendant que le jeu est lancé.");
}

}  // namespace
}  // namespace qro::ui
