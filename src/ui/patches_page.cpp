/*
 * Draws the Patchs page: the explanation texts, a wrapping row of buttons that start pickers or
 * send commands, and the patches table. Before drawing, the heights of the explanations and
 * controls are computed at the current width and compared with room_below to place the
 * explanations above or below the table. The table reports a row's action through an optional
 * command that is sent only after the table is drawn, and asks for confirmations through the
 * shell's pending_confirm.
 */
#include "ui/patches_page.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "orchestrator/command_rules.h"
#include "platform/utf8.h"
#include "ui/controls.h"
#include "ui/folders.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/page_table.h"
#include "ui/tables/patches_table.h"

namespace qro::ui {

using orchestrator::allowed_in_status;
using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

// Both picker buttons stay disabled while any picker is open, besides their own status rules.
void draw_patches_buttons(LauncherShell& shell, const SharedStatus& status) {
    WrapRow row;
    if (wrap_button(row, "Ajouter un patch…",
                    {.enabled = allowed_in_status<Command::AddPatch>(status) && !shell.open_picker})) {
        constexpr std::array<std::string_view, 2> kExtensions{"mpq", "MPQ"};
        start_file_picker(shell, PickerPurpose::AddPatch, "Ajouter un patch…", "Archive MPQ", kExtensions);
    }
    if (wrap_button(row, "Créer un patch depuis un dossier…",
                    {.enabled = allowed_in_status<Command::BuildPatch>(status) && !shell.open_picker,
                     .hover = "Transforme une arborescence de fichiers en archive MPQ. Plusieurs minutes pour un gros "
                              "patch."})) {
        start_folder_picker(shell, PickerPurpose::BuildPatch, "Créer un patch depuis un dossier…");
    }
    if (wrap_button(row, "Ouvrir le dossier Data"))
        open_folder(shell, client_folder(shell, status) / "Data", NoticePage::Patches);
    if (wrap_button(row, "Actualiser")) send_command(shell, Command{Command::RefreshPatches{}});
    draw_page_notice(status, NoticePage::Patches);
    draw_desktop_notice(shell, NoticePage::Patches);
}

// The folders they name read with the system's separator.
const std::string& introduction() {
    // Built once on the first call and kept for the program's life.
    static const std::string text = fmt::format(
        "Le client 2.4.3 charge, après ses archives officielles, les fichiers patch-X.MPQ de {} et "
        "patch-frFR-X.MPQ de {} (les suivants ont priorité sur les précédents). Vous apportez vos "
        "propres patchs : le launcher n'en fournit ni n'en télécharge aucun. Désactiver renomme l'archive en .off "
        "sans la supprimer.",
        platform::shown_path_text("Client/Data"), platform::shown_path_text("Client/Data/frFR"));
    return text;
}
constexpr std::string_view kServerWarning =
    "Important : le launcher extrait les données du serveur des seules archives officielles. Un patch n'a donc "
    "aucun effet sur le serveur : les modifications visuelles ou sonores fonctionnent, mais un patch qui ajoute "
    "des objets ou des sorts côté client (comme patch-frFR-3.MPQ de certains serveurs privés, qui modifie "
    "Spell.dbc) n'est pas reconnu par le serveur et peut provoquer des incohérences à l'écran.";
const std::string& loose_files() {
    static const std::string text = fmt::format(
        "Les fichiers libres placés dans Data (ex. {}) sont aussi lus par le client, en priorité sur "
        "les archives ; ils ne sont pas gérés ici.",
        platform::shown_path_text("Data/Spell.dbc"));
    return text;
}
// As many as the other page tables show at the smallest size.
constexpr float kRowsInView = 5.0f;
constexpr float kExplanationsGap = 8.0f;

void draw_explanations() {
    label(introduction());
    label(kServerWarning, {.colour = kAmber});
    small_text(loose_files());
}

// The font is pushed only to measure; the width is the space left at the cursor, where the text
// will be drawn.
float text_height(std::string_view text, Font style) {
    ImGui::PushFont(font(style));
    const float height = wrapped_text_height(text, ImGui::GetContentRegionAvail().x);
    ImGui::PopFont();
    return height;
}

// The three texts as draw_explanations lays them out here.
float explanations_height() {
    // One ItemSpacing.y follows each of the three texts; the fonts here must match those of label
    // and small_text in draw_explanations, or the choice of placement is made on wrong heights.
    return text_height(introduction(), Font::Body) + text_height(kServerWarning, Font::Body) +
           text_height(loose_files(), Font::Small) + 3.0f * ImGui::GetStyle().ItemSpacing.y;
}

// The button row with its notice line, and the note above the table.
float controls_height() {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The 12 points are the two vertical_space(6.0f) calls around the buttons; the two text lines
    // are the notice and the note above the table.
    return 12.0f + ImGui::GetFrameHeight() + 3.0f * spacing + 2.0f * ImGui::GetTextLineHeight();
}

}  // namespace

void draw_patches_page(LauncherShell& shell, const SharedStatus& status) {
    // The row's own words while it keeps the patches from being changed.
    const std::string_view in_use = orchestrator::refusal_text_in_status<Command::SetPatchEnabled>(status);
    heading("Patchs du client (archives MPQ supplémentaires)");
    // In a small window the explanations go under the table, which then keeps
    // its rows in view rather than one row above the page's edge.
    const bool explanations_first =
        room_below() - explanations_height() >= controls_height() + kTableHeaderHeight + kRowsInView * kPatchRowHeight;
    if (explanations_first) draw_explanations();
    if (!in_use.empty()) label(in_use, {.colour = kErrorRed});
    vertical_space(6.0f);
    draw_patches_buttons(shell, status);
    vertical_space(6.0f);
    // Also true for an empty list, so the note shows when no archive is listed at all.
    if (std::ranges::none_of(status.patch_list, [](const PatchInfo& patch) { return !patch.official; }))
        label("Aucun patch supplémentaire : seules les archives officielles sont présentes.");
    // Filled by the table during drawing and sent once it returns.
    std::optional<Command> pending;
    draw_patches_table({.status = status,
                        .pending_command = pending,
                        .pending_confirm = shell.pending_confirm,
                        .whole = !explanations_first});
    if (pending) send_command(shell, std::move(*pending));
    if (!explanations_first) {
        vertical_space(kExplanationsGap);
        draw_explanations();
    }
}

}  // namespace qro::ui
