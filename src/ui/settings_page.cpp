/*
 * Draws the Paramètres page and holds the one save routine that the Monde and PlayerBots pages
 * also reach through draw_save_reset_row. Its fields edit shell.settings_copy in place, and
 * nothing is written until a save. A save clears the shown notice, records which tab saved, and
 * sends ApplySettings with the edited copy and the last published settings. The outcome later
 * arrives in settings_notice and shows only beside the save of that tab. Each maintenance button
 * takes its enabled state and its refusal text from the orchestrator's command rules for the
 * current status. The world reimport first asks for confirmation through the shell's
 * pending_confirm.
 */
#include "ui/settings_page.h"

#include <fmt/format.h>
#include <imgui.h>

#include "orchestrator/command_rules.h"
#include "platform/utf8.h"
#include "ui/addons_section.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/settings_editor.h"
#include "ui/shell.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::MmapsState;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

// The one save of every settings page.
void save_and_apply_settings(LauncherShell& shell) {
    // The edits stay unsaved (settings_saved unchanged) until the orchestrator
    // publishes its settings with them.
    shell.settings_notice.reset();
    // The coming outcome is tied to this tab: draw_settings_notice compares it with current_tab,
    // so the answer shows only on the page where the save was pressed.
    shell.settings_saved_from = shell.current_tab;
    // The edited copy travels with settings_saved, the published settings the edits were made
    // from.
    send_command(shell, Command{Command::ApplySettings{shell.settings_copy, shell.settings_saved}});
}

void draw_client_folder_picker(LauncherShell& shell) {
    text_field("##client_dir", shell.settings_copy.client_dir, {.width = 480.0f});
    ImGui::SameLine();
    // Disabled while a picker is already open, so only one folder dialog runs at a time.
    if (button("Parcourir…", {.enabled = !shell.open_picker}))
        start_folder_picker(shell, PickerPurpose::ClientFolder, kClientFolderTitle);
    draw_desktop_notice(shell, NoticePage::Settings);
}

void draw_backup_keep_count(std::uint32_t& keep) {
    // The label is aligned to the frame of the field that follows it on the same line.
    ImGui::AlignTextToFramePadding();
    label("Sauvegardes automatiques conservées", {.wrap = false});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    drag_u32("##auto_backup_keep", keep, 1, 100, 0.25f);
}

void draw_maintenance_actions(const SharedStatus& status, LauncherShell& shell) {
    using orchestrator::allowed_in_status;
    using orchestrator::refusal_text_in_status;
    WrapRow row;
    // The enabled flag and the disabled hover text come from the same rules for the same status,
    // so a greyed button can say why it is refused.
    if (wrap_button(row, "Générer les mmaps (long)",
                    {.enabled = allowed_in_status<Command::GenerateMmaps>(status),
                     .hover = "Régénère les cartes de déplacement en arrière-plan (long : de plusieurs dizaines de "
                              "minutes à quelques heures).",
                     .hover_disabled = refusal_text_in_status<Command::GenerateMmaps>(status)}))
        send_command(shell, Command{Command::GenerateMmaps{}});
    if (wrap_button(row, "Réimporter la base monde…",
                    {.enabled = allowed_in_status<Command::ReimportWorld>(status),
                     .hover = kReimportWorldHelp,
                     .hover_disabled = refusal_text_in_status<Command::ReimportWorld>(status)}))
        shell.pending_confirm = PendingConfirm{
            .title = "Réimporter la base monde",
            .message =
                "La base monde (tbcmangos) sera supprimée puis réimportée depuis le package, compléments "
                "Quillmere compris. Les personnages, comptes et sauvegardes sont conservés. Toute modification "
                "faite dans la base monde sera perdue. Le serveur de jeu sera arrêté ; l'opération prend une "
                "minute environ.",
            .detail = "",
            .on_confirm = send_on_confirm(Command{Command::ReimportWorld{}})};
}

}  // namespace

void draw_save_reset_row(LauncherShell& shell, std::string_view save_caption,
                         std::span<const server::SettingDef> table) {
    WrapRow row;
    if (wrap_button(row, save_caption)) save_and_apply_settings(shell);
    // The reset removes only this page's table keys from the copy; the removal is saved only when
    // the save button is pressed.
    if (wrap_button(row, "Tout remettre aux valeurs par défaut")) remove_table_keys(table, shell.settings_copy.conf);
    draw_settings_notice(shell);
}

void draw_settings_notice(const LauncherShell& shell) {
    // Hidden before any outcome arrives, and on every tab other than the one that saved.
    if (!shell.settings_notice || shell.settings_saved_from != shell.current_tab) return;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label(shell.settings_notice->text, {.colour = notice_colour(shell.settings_notice->kind)});
}

void draw_save_reminder(orchestrator::Phase phase) {
    // Only Ready and GameRunning count as a running server here.
    if (phase == Phase::Ready || phase == Phase::GameRunning) label(kRestartReminder, {.colour = kAmber});
    else ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
}

void draw_settings_page(LauncherShell& shell, const SharedStatus& status) {
    heading("Paramètres");
    label(kClientFolderTitle);
    draw_client_folder_picker(shell);
    small_text(
        fmt::format("Vide = dossier {} de l'installation. Le client n'est jamais téléchargé : fournissez le vôtre.",
                    platform::shown_path_text("Client/")));
    vertical_space(6.0f);
    checkbox("Jeu en mode fenêtré (recommandé : changez le mode ici plutôt que dans les options du jeu)",
             shell.settings_copy.windowed);
    small_text(
        "Le launcher borne aussi la résolution à votre écran : en fenêtré, une fenêtre à la taille exacte de "
        "l'écran peut donner un écran noir.");
    vertical_space(4.0f);
    checkbox("Hôtel des ventes approvisionné (AHBot)", shell.settings_copy.ahbot_enabled);
    small_text(
        "L'AHBot de CMaNGOS met en vente et achète dans tous les hôtels des ventes (Alliance, Horde et "
        "neutres) des objets tirés des butins du jeu. Décoché : il ne vend ni n'achète plus rien.");
    vertical_space(4.0f);
    label(
        "Cartes de déplacement (mmaps) : obligatoires pour ce serveur. Si elles manquent, elles sont générées au "
        "démarrage, avant le chargement du monde (une seule fois, plusieurs dizaines de minutes). Le bouton "
        "« Générer les mmaps » les refait entièrement.");
    vertical_space(4.0f);
    checkbox("Sauvegarder automatiquement les personnages à chaque fermeture du jeu", shell.settings_copy.auto_backup);
    draw_backup_keep_count(shell.settings_copy.auto_backup_keep);
    small_text("Les sauvegardes manuelles et de sécurité ne sont jamais supprimées par cette rotation.");
    vertical_space(8.0f);
    // The same routine as the save of Monde and PlayerBots.
    if (button(kSaveReminder)) save_and_apply_settings(shell);
    draw_settings_notice(shell);
    vertical_space(12.0f);
    separator();

    draw_maintenance_actions(status, shell);
    small_text(kReimportWorldHelp);
    draw_page_notice(status, NoticePage::Settings);
    vertical_space(12.0f);
    // The AddOns section sits in a scroll area that is never lower than kAddonsAreaMinHeight.
    FillScroll scroll("##addons", kAddonsAreaMinHeight);
    draw_addons_section(shell, status);
}

}  // namespace qro::ui
