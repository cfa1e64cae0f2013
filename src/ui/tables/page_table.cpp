/*
 * Builds the scrolling page tables. begin_page_table opens a table with fixed columns, a
 * stretching last column and a frozen first row. page_table_header fills that row and fits each
 * column to its caption. page_table_rows draws only the visible rows through a clipper, and
 * end_page_table closes the table. Each true begin pushes two colours that end_page_table pops, so
 * it needs exactly one end. page_table_height and page_cut_width measure the space left where they
 * are called.
 */
#include "ui/tables/page_table.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/tables/grid.h"

namespace qro::ui {

bool begin_page_table(std::string_view id, int columns, float height, ImGuiTableFlags extra_flags) {
    const std::string name(id);
    // The toolkit shades the second body row first; page tables shade the first.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4 faint = style.Colors[ImGuiCol_TableRowBgAlt];
    const ImVec4 plain = style.Colors[ImGuiCol_TableRowBg];
    // The swap is undone by PopStyleColor(2), either in end_page_table or just below when the
    // table does not open.
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, faint);
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, plain);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit | extra_flags;
    // The rest of the space as laid out, whatever the scroll of the area around.
    if (height <= 0.0f) height = std::max(1.0f, room_below());
    const bool open = ImGui::BeginTable(name.c_str(), columns, flags, ImVec2(0.0f, height));
    if (!open) ImGui::PopStyleColor(2);
    else join_keyboard_order();
    return open;
}

void begin_header_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kTableHeaderHeight);
    // The header row's own background is cleared, so the swapped stripe colour does not shade it.
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(0, 0, 0, 0));
}

bool begin_page_table(std::string_view id, std::span<const PageColumn> columns, float height) {
    if (!begin_page_table(id, static_cast<int>(columns.size()), height)) return false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string caption(columns[i].caption);
        if (i + 1 < columns.size())
            // A fixed column without a width of its own fits its content every
            // frame; the header row adds the minimum to that content.
            ImGui::TableSetupColumn(caption.c_str(), ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize);
        else
            ImGui::TableSetupColumn(caption.c_str(),
                                    ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
    }
    // Freezing one row keeps the header in view while the body scrolls. page_table_header must
    // then draw that first row.
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

void page_table_header(std::span<const PageColumn> columns) {
    begin_header_row();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        // A column whose index TableSetColumnIndex rejects gets no caption and no fit.
        if (!ImGui::TableSetColumnIndex(column)) continue;
        if (!columns[i].caption.empty()) label(columns[i].caption, {.font = Font::Strong, .wrap = false});
        // What a column fits to: its body's content and its header's ideal width.
        const float work_min = column_work_min_x(column);
        // The column asks for the larger of the caption's right edge and its left edge plus
        // min_width. Example: a caption 90 px wide in a column with min_width 140 fits to left +
        // 140.
        const float caption_end = columns[i].caption.empty() ? work_min : ImGui::GetItemRectMax().x;
        fit_column_header(column, std::max(caption_end, work_min + columns[i].min_width));
    }
}

// For each column, the floor is the larger of its caption's width in Strong and its min_width.
// Content widths missing at the end count as 0. Only the column at index `cut` may shrink, and its
// width is returned, so `cut` must be a valid column index.
float page_cut_width(std::span<const PageColumn> columns, std::span<const float> content, std::size_t cut) {
    std::vector<FitColumn> fit;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const float header = columns[i].caption.empty() ? 0.0f : label_width(columns[i].caption, Font::Strong);
        const float least = std::max(header, columns[i].min_width);
        fit.push_back(
            {.natural = std::max(least, i < content.size() ? content[i] : 0.0f), .floor = least, .cut = i == cut});
    }
    // The body may scroll: its bar takes its width then.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The scrollbar's width is taken off whether or not the body ends up scrolling.
    const float available = ImGui::GetContentRegionAvail().x - style.ScrollbarSize;
    // Each column spends a cell padding on each side, passed here as the spacing between columns.
    return fit_columns(fit, available, 2.0f * style.CellPadding.x)[cut];
}

// Example: 10 rows of 20 px need the header height plus 200. If that fits in the room below, the
// table is exactly that tall. Otherwise it takes the room, but never less than min_scroll, so the
// body scrolls rather than shrinking away.
float page_table_height(std::size_t rows, float row_height, float min_scroll) {
    const float content = kTableHeaderHeight + static_cast<float>(rows) * row_height;
    const float room = room_below();
    if (content <= room) return content;
    return std::max(room, min_scroll);
}

void page_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row) {
    ImGuiListClipper clipper;
    // The clipper takes an int, so counts above INT_MAX are capped and the rows past that are
    // never drawn.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)), row_height);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            ImGui::TableNextRow(0, row_height);
            // Each row gets its own ID scope, so equal labels in different rows, such as
            // "Supprimer", do not clash.
            ImGui::PushID(row);
            draw_row(static_cast<std::size_t>(row));
            ImGui::PopID();
        }
    }
}

// RowBg1 is drawn over RowBg0, so the selection colour covers the row's stripe.
void mark_row_selected() { ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, ImGui::GetColorU32(ImGuiCol_Header)); }

void end_page_table() {
    ImGui::EndTable();
    ImGui::PopStyleColor(2);
}

}  // namespace qro::ui
