/*
 * Draws the Patchs page's table: one row per entry of the status's patch list, with its name,
 * size, state and, for non-official patches, an on/off toggle and a delete button. Before the
 * table begins, name_width_left measures every row to learn how wide names may be drawn; then the
 * four columns are set up, the header added and the rows drawn through the clipper. Buttons send
 * nothing themselves: the toggle writes table.pending_command and delete fills
 * table.pending_confirm, whose confirmation sends the delete command.
 */
#include "ui/tables/patches_table.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "orchestrator/command_rules.h"
#include "platform/utf8.h"
#include "ui/controls.h"
#include "ui/shell.h"
#include "ui/tables/page_table.h"
#include "ui/tables/table_cells.h"
#include "util/sizes.h"

namespace qro::ui {

using orchestrator::Command;

namespace {

// The last, uncaptioned column holds the buttons; as the last one it stretches over the remaining
// width.
constexpr std::array<PageColumn, 4> kPatchColumns{{
    {"Archive", 160},
    {kSizeCaption, 90},
    {"État", 180},
    {"", 0},
}};

// Commands name a patch by its name; the player reads it with the system's separator.
void draw_patch_name_cell(const PatchInfo& patch, float width) {
    // One line, cut to the width name_width_left found for column 0.
    label(platform::shown_path_text(patch.name), {.wrap = false, .cut_at = width});
}

// The caption names the action a click takes, the opposite of the current state.
std::string_view toggle_caption(const PatchInfo& patch) { return patch.enabled ? "Désactiver" : "Activer"; }

// The toggle is as wide for both captions: "Supprimer" stays put when it flips.
ButtonOptions toggle_look(bool enabled = true) {
    const float width = std::max(button_width("Désactiver", {.small = true}), button_width("Activer", {.small = true}));
    return {.enabled = enabled, .min_size = {width, 0.0f}, .small = true};
}

// The name gives up width when the row would not fit: the buttons stay whole.
float name_width_left(const PatchTable& table) {
    // content[i] is the widest content of column i over all rows; zero-initialised, so an empty
    // list measures zero everywhere.
    std::array<float, kPatchColumns.size()> content{};
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    for (const PatchInfo& patch : table.status.patch_list) {
        content[0] = std::max(content[0], label_width(platform::shown_path_text(patch.name)));
        content[1] = std::max(content[1], label_width(util::format_size(patch.size)));
        content[2] = std::max(content[2], label_width(patch_state(patch).text));
        // Official patches have no buttons and add nothing; the width is toggle, spacing, delete,
        // as draw_patch_actions_cell lays them out with SameLine.
        if (!patch.official)
            content[3] = std::max(content[3], button_width(toggle_caption(patch), toggle_look()) + gap +
                                                  button_width("Supprimer", {.small = true}));
    }
    // Column 0, the name, is the one that gives up width.
    return page_cut_width(kPatchColumns, content, 0);
}

void draw_patch_size_cell(const PatchInfo& patch) { label(util::format_size(patch.size), {.wrap = false}); }

void draw_patch_state_cell(const PatchInfo& patch) {
    const PatchState state = patch_state(patch);
    label(state.text, {.colour = state.colour, .wrap = false});
}

// Side by side: two buttons one under the other would not fit the row's height.
void draw_patch_actions_cell(const PatchTable& table, const PatchInfo& patch) {
    if (patch.official) return;
    // The button is enabled only when the rules allow the command now; the command carries the
    // negated flag, so a click flips the current state.
    if (button(toggle_caption(patch),
               toggle_look(orchestrator::allowed_in_status<Command::SetPatchEnabled>(table.status))))
        table.pending_command = Command{Command::SetPatchEnabled{patch.name, !patch.enabled}};
    ImGui::SameLine();
    // Nothing is sent yet: the command is wrapped by send_on_confirm and runs only once the player
    // confirms.
    if (button("Supprimer",
               {.enabled = orchestrator::allowed_in_status<Command::DeletePatch>(table.status), .small = true}))
        table.pending_confirm = PendingConfirm{
            .title = "Supprimer le patch",
            .message = "L'archive sera définitivement supprimée du client. Préférez « Désactiver » pour la conserver.",
            .detail = platform::shown_path_text(patch.name),
            .on_confirm = send_on_confirm(Command{Command::DeletePatch{patch.name}})};
}

void add_patch_header() { page_table_header(kPatchColumns); }

void draw_patch_rows(const PatchTable& table, float name_cut, std::size_t index) {
    const PatchInfo& patch = table.status.patch_list[index];
    ImGui::TableSetColumnIndex(0);
    draw_patch_name_cell(patch, name_cut);
    ImGui::TableSetColumnIndex(1);
    draw_patch_size_cell(patch);
    ImGui::TableSetColumnIndex(2);
    draw_patch_state_cell(patch);
    ImGui::TableSetColumnIndex(3);
    draw_patch_actions_cell(table, patch);
}

void add_patch_body(const PatchTable& table, float name_cut) {
    page_table_rows(table.status.patch_list.size(), kPatchRowHeight,
                    [&](std::size_t index) { draw_patch_rows(table, name_cut, index); });
}

}  // namespace

// Order matters: official wins over everything, then an archive the client does not load, then the
// enabled flag.
PatchState patch_state(const PatchInfo& patch) {
    if (patch.official) return {"officielle", std::nullopt};
    if (!patch.loaded_by_client) return {"nom non chargé par le client", kAmber};
    if (patch.enabled) return {"actif", kGreen};
    return {"désactivé", kErrorRed};
}

void draw_patches_table(const PatchTable& table) {
    const std::size_t rows = table.status.patch_list.size();
    // whole: header plus every row, e.g. 10 rows give 22 + 10 × 22 = 242, so the table never
    // scrolls by itself.
    const float height = table.whole ? kTableHeaderHeight + static_cast<float>(rows) * kPatchRowHeight
                                     : page_table_height(rows, kPatchRowHeight);
    // Measured over all rows, not those in view, so the cut width stays put while the rows scroll.
    const float name_cut = name_width_left(table);
    // A table that did not open has already popped its colours; end_page_table must then not be
    // called.
    if (!begin_page_table("##patches", kPatchColumns, height)) return;
    add_patch_header();
    add_patch_body(table, name_cut);
    end_page_table();
}

}  // namespace qro::ui
