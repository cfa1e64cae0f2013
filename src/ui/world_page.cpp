/*
 * Draws the world server settings page: a heading and a note, the save reminder for the current
 * phase, the save and reset row for the world table, then that table in a scroll area. Every edit
 * goes straight into the shell's settings copy.
 */
#include "ui/world_page.h"

#include "server/settings_tables.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/settings_editor.h"
#include "ui/settings_page.h"
#include "ui/shell.h"

namespace qro::ui {

namespace {

void draw_world_save_reset(LauncherShell& shell) {
    draw_save_reset_row(shell, "Enregistrer les réglages du monde", server::WORLD_SETTINGS);
}

// Each row of `server::WORLD_SETTINGS` is drawn against the same `conf` map that the save and
// reset row acts on.
void draw_world_settings(ConfMap& conf) { draw_conf_table(server::WORLD_SETTINGS, conf, "world"); }

}  // namespace

void draw_world_page(LauncherShell& shell, const orchestrator::SharedStatus& status) {
    heading("Réglages du monde (mangosd.conf)");
    label(
        "Les réglages les plus utiles du serveur de jeu, avec leurs valeurs par défaut CMaNGOS (The Burning "
        "Crusade). Les modifications sont appliquées au prochain démarrage du serveur. Les autres clés du fichier "
        "restent gérées automatiquement par le launcher.");
    draw_save_reminder(status.phase);
    draw_world_save_reset(shell);
    // The scroll object is made before the table and lives to the end of the function, so the
    // table is drawn after it, below the save row.
    FillScroll scroll("##world_settings", kConfAreaMinHeight);
    draw_world_settings(shell.settings_copy.conf);
}

}  // namespace qro::ui
