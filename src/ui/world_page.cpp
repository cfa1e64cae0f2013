#include "ui/world_page.h"

#include <imgui.h>

#include "server/settings_tables.h"
#include "ui/app.h"
#include "ui/pages.h"
#include "ui/settings_page.h"

namespace qro::ui {

using orchestrator::Phase;

void draw_world_page(LauncherApp& app, const orchestrator::SharedStatus& status) {
    heading("Réglages du monde (mangosd.conf)");
    label("Les réglages les plus utiles du serveur de jeu, avec leurs valeurs par défaut CMaNGOS (The Burning "
          "Crusade). Les modifications sont appliquées au prochain démarrage du serveur. Les autres clés du fichier "
          "restent gérées automatiquement par le launcher.");
    if (status.phase == Phase::Ready || status.phase == Phase::GameRunning) label(SAVE_REMINDER, {.colour = AMBER});
    draw_world_save_reset(app);
    FillScroll scroll("##world_settings");
    draw_world_settings(app.settings_copy.conf);
}

void draw_world_save_reset(LauncherApp& app) {
    if (button("Enregistrer les réglages du monde")) save_and_apply_settings(app);
    ImGui::SameLine();
    if (button("Tout remettre aux valeurs par défaut"))
        remove_table_keys(server::WORLD_SETTINGS, app.settings_copy.conf);
    if (app.settings_notice) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        label(*app.settings_notice);
    }
}

void draw_world_settings(ConfMap& conf) { draw_conf_table(server::WORLD_SETTINGS, conf, "world"); }

}  // namespace qro::ui
