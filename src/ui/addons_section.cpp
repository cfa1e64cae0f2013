/*
 * Draws the client's AddOns section: a row of buttons (add a zip through the file picker, open the
 * AddOns folder, refresh), the page's notices, then a striped six-column grid of
 * status.addon_list. Each frame, addon_column_widths measures every header and cell text and lets
 * fit_columns share out the available width; draw_addons_table cuts the first four columns' labels
 * at those widths. Row buttons send nothing while the grid is drawn: a toggle fills an outgoing
 * command sent after end_grid, and a deletion fills shell.pending_confirm, whose confirmation
 * sends the command. Each button is enabled by orchestrator::allowed_in_status for its own
 * command.
 */
#include "ui/addons_section.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "addons/addon_names.h"
#include "orchestrator/command_rules.h"
#include "ui/controls.h"
#include "ui/folders.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/grid.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

constexpr std::string_view kAddAddon = "Ajouter un AddOn (zip)…";

void draw_addons_buttons(LauncherShell& shell, const SharedStatus& status) {
    WrapRow row;
    // The add button also waits while a picker is already open, so a second picker cannot start
    // over the first. The open-folder and refresh buttons are always enabled.
    if (wrap_button(
            row, kAddAddon,
            {.enabled = orchestrator::allowed_in_status<Command::InstallAddOns>(status) && !shell.open_picker})) {
        constexpr std::array<std::string_view, 2> kExtensions{"zip", "ZIP"};
        start_file_picker(shell, PickerPurpose::AddAddOn, kAddAddon, "Archive zip", kExtensions);
    }
    if (wrap_button(row, "Ouvrir le dossier AddOns"))
        open_created_folder(shell, client_folder(shell, status) / "Interface" / "AddOns", NoticePage::AddOns);
    if (wrap_button(row, "Actualiser")) send_command(shell, Command{Command::RefreshAddOns{}});
    draw_page_notice(status, NoticePage::AddOns);
    draw_desktop_notice(shell, NoticePage::AddOns);
}

// The order is relied on by index: 0–3 are the cuttable texts, 4 is the state and 5 is the
// untitled actions column.
constexpr std::array<std::string_view, 6> kAddonColumns{"Dossier", "Titre", "Version", "Interface", "État", ""};
constexpr float kAddonGridSpacing = 12.0f;

std::string_view toggle_caption(const AddonInfo& addon) { return addon.enabled ? "Désactiver" : "Activer"; }

// The toggle is as wide for both captions, and the state column for both
// states: nothing in the row moves when an AddOn is switched.
ButtonOptions toggle_look(bool enabled = true) {
    // Both small captions are measured, and the wider one is the minimum width, so the toggle
    // keeps its size when its caption switches.
    const float width = std::max(button_width("Désactiver", {.small = true}), button_width("Activer", {.small = true}));
    return {.enabled = enabled, .min_size = {width, 0.0f}, .small = true};
}

// The width of the two states of an AddOn with its .toc.
float state_width() { return std::max(label_width("actif"), label_width("désactivé")); }

std::string_view state_text(const AddonInfo& addon) {
    // This longer text is not covered by state_width. Its width reaches column 4 through the
    // measuring loop in addon_column_widths.
    if (!addon.has_toc) return "sans .toc (ignoré par le jeu)";
    return addon.enabled ? "actif" : "désactivé";
}

// How wide each column's texts may be: the folder, the title, the version and
// the interface give up width, the longest first, so that the state and the
// buttons stay whole in the width there is.
std::vector<float> addon_column_widths(const std::vector<AddonInfo>& list, float available) {
    // Each column starts with its bold header's width as both its natural width and its floor.
    // Only columns 0–3 (i < 4) may be cut.
    std::array<FitColumn, 6> columns;
    for (std::size_t i = 0; i < kAddonColumns.size(); ++i) {
        const float header = label_width(kAddonColumns[i], Font::Strong);
        columns[i] = {.natural = header, .floor = header, .cut = i < 4};
    }
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    for (const AddonInfo& addon : list) {
        // Five texts fill columns 0–4. Column 5 takes the buttons' width instead: the toggle at
        // its fixed width, plus the item gap, plus "Supprimer".
        const std::string_view texts[] = {addon.name, addon.title, addon.version, addon.interface_version,
                                          state_text(addon)};
        for (std::size_t i = 0; i < std::size(texts); ++i)
            columns[i].natural = std::max(columns[i].natural, label_width(texts[i]));
        const float buttons =
            button_width(toggle_caption(addon), toggle_look()) + gap + button_width("Supprimer", {.small = true});
        columns[5].natural = std::max(columns[5].natural, buttons);
    }
    // With any row, the state column is at least as wide as the wider of "actif" and "désactivé",
    // matching the padding added after each state label.
    if (!list.empty()) columns[4].natural = std::max(columns[4].natural, state_width());
    return fit_columns(columns, available, kAddonGridSpacing);
}

void draw_addon_row_actions(const AddonInfo& addon, const SharedStatus& status, std::optional<Command>& outgoing,
                            std::optional<PendingConfirm>& pending_confirm) {
    // The command carries the opposite of the current state and the folder name from
    // addon_folder_name, so a disabled "X.off" is addressed as its own folder.
    if (button(toggle_caption(addon), toggle_look(orchestrator::allowed_in_status<Command::SetAddOnEnabled>(status))))
        outgoing = Command{Command::SetAddOnEnabled{addons::addon_folder_name(addon), !addon.enabled}};
    ImGui::SameLine();
    // A deletion only opens a confirmation; the DeleteAddOn command is sent once the player
    // confirms.
    if (button("Supprimer", {.enabled = orchestrator::allowed_in_status<Command::DeleteAddOn>(status), .small = true}))
        pending_confirm = PendingConfirm{
            .title = "Supprimer l'AddOn",
            .message = "Le dossier de l'AddOn sera définitivement supprimé (ses réglages dans WTF sont conservés).",
            .detail = addons::addon_folder_name(addon),
            .on_confirm = send_on_confirm(Command{Command::DeleteAddOn{addons::addon_folder_name(addon)}})};
}

void draw_addons_table(const SharedStatus& status, const std::vector<float>& widths, std::optional<Command>& outgoing,
                       std::optional<PendingConfirm>& pending_confirm) {
    ImGui::TableNextRow();
    for (std::string_view caption : kAddonColumns) {
        ImGui::TableNextColumn();
        label(caption, {.font = Font::Strong, .wrap = false});
    }
    for (const AddonInfo& addon : status.addon_list) {
        // Two folders may share a name ("X" and "X.off"): the folder names the row.
        const std::string folder = addons::addon_folder_name(addon);
        ImGui::PushID(folder.c_str());
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        // The widths come from addon_column_widths in column order, so widths[0..3] match these
        // four labels.
        label(addon.name, {.wrap = false, .cut_at = widths[0]});
        ImGui::TableNextColumn();
        label(addon.title, {.wrap = false, .cut_at = widths[1]});
        ImGui::TableNextColumn();
        label(addon.version, {.wrap = false, .cut_at = widths[2]});
        ImGui::TableNextColumn();
        label(addon.interface_version, {.wrap = false, .cut_at = widths[3]});
        // The hover warning is shown only when the interface number is known and differs from
        // kClientInterface.
        if (!addon.interface_version.empty() && addon.interface_version != kClientInterface)
            hover_text(
                "Interface ≠ 20400 : conçu pour une autre version, peut être signalé « obsolète » par le jeu "
                "(cocher « Charger les AddOns obsolètes »).");
        ImGui::TableNextColumn();
        const Rgb state_colour = !addon.has_toc ? kAmber : addon.enabled ? kGreen : kErrorRed;
        label(state_text(addon), {.colour = state_colour, .wrap = false});
        // The column keeps the width of both states: the buttons after it stay put.
        ImGui::SameLine(0.0f, 0.0f);
        // This pads the label up to the wider state. For example, with "actif" 30 px wide and
        // "désactivé" 60 px wide, an enabled row gets a 30 px-wide, 1 px-high dummy, and both
        // states take 60 px.
        ImGui::Dummy(ImVec2(std::max(0.0f, state_width() - label_width(state_text(addon))), 1.0f));
        ImGui::TableNextColumn();
        ImGui::BeginGroup();
        draw_addon_row_actions(addon, status, outgoing, pending_confirm);
        ImGui::EndGroup();
        ImGui::PopID();
    }
}

}  // namespace

void draw_addons_section(LauncherShell& shell, const SharedStatus& status) {
    separator();
    strong("AddOns du client (Interface\\AddOns)");
    small_text(
        "Installez vos AddOns 2.4.3 (Questie, Bagnon, Atlas…) depuis leur archive zip : le launcher reconnaît "
        "le ou les dossiers d'AddOn (fichier Nom.toc) et les place au bon endroit, même si l'archive vient de "
        "GitHub (dossier « Nom-master »). Désactiver renomme le dossier en .off ; l'activation finale par "
        "personnage se fait dans le jeu, bouton AddOns de l'écran de sélection. Aucun AddOn n'est fourni ni "
        "téléchargé.");
    // When the status refuses toggling, its reason is shown in red above the buttons that it
    // disables.
    if (const std::string_view in_use = orchestrator::refusal_text_in_status<Command::SetAddOnEnabled>(status);
        !in_use.empty())
        label(in_use, {.colour = kErrorRed});
    draw_addons_buttons(shell, status);
    // An empty list returns before any width is measured, so no grid is drawn.
    if (status.addon_list.empty()) {
        label("Aucun AddOn installé.");
        return;
    }
    // This single slot is filled by the toggle and sent after the grid; a second toggle click in
    // the same frame would replace the first.
    std::optional<Command> outgoing;
    const std::vector<float> widths = addon_column_widths(status.addon_list, ImGui::GetContentRegionAvail().x);
    if (begin_grid("addons-grid", 6, {.spacing = {kAddonGridSpacing, 4.0f}, .striped = true})) {
        draw_addons_table(status, widths, outgoing, shell.pending_confirm);
        end_grid();
    }
    if (outgoing) send_command(shell, std::move(*outgoing));
}

}  // namespace qro::ui
