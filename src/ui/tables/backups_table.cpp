/*
 * Draws the backups table and compares archive paths by their components. draw_backups_table first
 * measures every backup's texts to work out how wide the label column may be. It then opens the
 * table, writes the header and draws the visible rows. A click on a date stores that archive's
 * path. The selection is a path, not an index. Both the row highlight and selected_backup_entry
 * match it through same_backup_path, so the same archive spelled with other separators still
 * matches.
 */
#include "ui/tables/backups_table.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/tables/page_table.h"
#include "ui/tables/table_cells.h"
#include "util/sizes.h"

namespace qro::ui {

namespace fs = std::filesystem;

namespace {

// The size column comes last, so it stretches over the remaining width. The label column, index 1,
// is the one that may be cut.
constexpr std::array<PageColumn, 5> kBackupColumns{{
    {"Date", 150},
    {"Libellé", 180},
    {kCharactersCaption, 90},
    {"Comptes", 70},
    {kSizeCaption, 0},
}};

// The path's own characters (UTF-16 on Windows), so that no name is changed on the way.
using PathView = std::basic_string_view<fs::path::value_type>;

// Returns views into `path`, or into the static root and "." arrays, so the result is valid only
// while `path` lives. Worked examples: "/a//b/./c/" gives {"/", "a", "b", "c"}, "./a" gives {".",
// "a"}, and "a/./b" gives {"a", "b"}. ".." is kept as a component of its own.
std::vector<PathView> path_components(PathView path) {
    static constexpr fs::path::value_type kRoot[] = {'/', 0}, kHere[] = {'.', 0};
    std::vector<PathView> parts;
    const auto separator = [](fs::path::value_type c) { return c == '/' || c == '\\'; };
    // A leading "\" or "/" both become the root component "/". So "\x" and "/x" match, but "/x"
    // and "x" do not.
    if (!path.empty() && separator(path.front())) parts.emplace_back(kRoot);
    std::size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && separator(path[at])) ++at;
        std::size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        // The part is empty only after trailing separators, and the check below drops it.
        const PathView part = path.substr(at, end - at);
        // A leading "." says "relative to here"; anywhere else it adds nothing.
        if (!part.empty() && (part != kHere || parts.empty())) parts.push_back(part);
        at = end;
    }
    return parts;
}

void draw_backup_date_cell(const BackupInfo& backup, bool selected, std::optional<fs::path>& selected_backup) {
    // The selection stores the archive's path, and draw_backup_rows matches rows against it by
    // path.
    if (selectable(backup.manifest.created, selected, {.whole_row = true})) selected_backup = backup.path;
}

void draw_backup_label_cell(const BackupInfo& backup, float width) {
    // The cut width is computed once per frame by label_width_left, from every backup, not only
    // the visible ones.
    label(backup.manifest.label, {.wrap = false, .cut_at = width});
}

void draw_backup_characters_cell(const BackupInfo& backup) {
    label(std::to_string(backup.manifest.characters), {.wrap = false});
}

void draw_backup_accounts_cell(const BackupInfo& backup) {
    label(std::to_string(backup.manifest.accounts), {.wrap = false});
}

void draw_backup_size_cell(const BackupInfo& backup) { label(util::format_size(backup.size), {.wrap = false}); }

void add_backup_header() { page_table_header(kBackupColumns); }

// The label gives up width when the row would not fit.
float label_width_left(const orchestrator::SharedStatus& status) {
    std::array<float, kBackupColumns.size()> content{};
    for (const BackupInfo& backup : status.backup_list) {
        // The texts are listed in kBackupColumns order, so content[i] is the widest text of column
        // i.
        const std::string texts[] = {backup.manifest.created, backup.manifest.label,
                                     std::to_string(backup.manifest.characters),
                                     std::to_string(backup.manifest.accounts), util::format_size(backup.size)};
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::max(content[i], label_width(texts[i]));
    }
    // Index 1 is "Libellé". It is the only column that may give up width.
    return page_cut_width(kBackupColumns, content, 1);
}

void draw_backup_rows(std::size_t index, const orchestrator::SharedStatus& status, float label_cut,
                      std::optional<fs::path>& selected_backup) {
    const BackupInfo& backup = status.backup_list[index];
    // Rows are compared by components rather than with ==, so a selection spelled with other
    // separators still highlights its row.
    const bool selected = selected_backup && same_backup_path(backup.path, *selected_backup);
    if (selected) mark_row_selected();
    ImGui::TableSetColumnIndex(0);
    draw_backup_date_cell(backup, selected, selected_backup);
    ImGui::TableSetColumnIndex(1);
    draw_backup_label_cell(backup, label_cut);
    ImGui::TableSetColumnIndex(2);
    draw_backup_characters_cell(backup);
    ImGui::TableSetColumnIndex(3);
    draw_backup_accounts_cell(backup);
    ImGui::TableSetColumnIndex(4);
    draw_backup_size_cell(backup);
}

void add_backup_body(const orchestrator::SharedStatus& status, float label_cut,
                     std::optional<fs::path>& selected_backup) {
    page_table_rows(status.backup_list.size(), kBackupRowHeight,
                    [&](std::size_t index) { draw_backup_rows(index, status, label_cut, selected_backup); });
}

}  // namespace

// Letter case counts, and ".." is not resolved, so "a/../b" and "b" differ.
bool same_backup_path(const fs::path& a, const fs::path& b) {
    return path_components(a.native()) == path_components(b.native());
}

const BackupInfo* selected_backup_entry(std::span<const BackupInfo> backups, const std::optional<fs::path>& selected) {
    // An empty selected path returns none before any comparison. Otherwise the first match in list
    // order wins.
    if (!selected || selected->empty()) return nullptr;
    for (const BackupInfo& backup : backups)
        if (same_backup_path(backup.path, *selected)) return &backup;
    return nullptr;
}

void draw_backups_table(const orchestrator::SharedStatus& status, std::optional<fs::path>& selected_backup) {
    const float height = page_table_height(status.backup_list.size(), kBackupRowHeight);
    // This is measured before the table opens, so it reads the width left on the page rather than
    // inside the table.
    const float label_cut = label_width_left(status);
    if (!begin_page_table("##backups", kBackupColumns, height)) return;
    add_backup_header();
    add_backup_body(status, label_cut, selected_backup);
    end_page_table();
}

}  // namespace qro::ui
