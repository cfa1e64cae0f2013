/*
 * Opens and closes grids, and shares a row's width among columns. begin_grid pushes one style
 * variable, and end_grid pops it. When BeginTable fails, begin_grid pops it itself and returns
 * false, so end_grid belongs only after a true begin_grid.
 */
#include "ui/tables/grid.h"

#include <algorithm>
#include <string>

#include "ui/imgui_internals.h"
#include "ui/layout.h"

namespace qro::ui {

bool begin_grid(std::string_view id, int columns, const GridOptions& options) {
    const std::string name(id);
    // Half the spacing on each side of a cell gives the full spacing between neighbouring cells.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(options.spacing.x * 0.5f, options.spacing.y * 0.5f));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit;
    if (options.striped) flags |= ImGuiTableFlags_RowBg;
    ImVec2 size(0.0f, 0.0f);
    if (options.scroll) {
        flags |= ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
        // The height is at least 1, even when no room is left below.
        size.y = std::max(1.0f, room_below());
    }
    const bool open = ImGui::BeginTable(name.c_str(), columns, flags, size);
    if (!open) {
        ImGui::PopStyleVar();
        return false;
    }
    if (options.scroll) {
        ImGui::TableSetupScrollFreeze(0, 1);
        join_keyboard_order();
    }
    return true;
}

// Searches by halving for the highest level, capping the cut columns, at which they fit the room
// the fixed columns leave. Example: room 100, cut columns of natural 80 and 60, floor 20. At level
// 80 the total is 140, so the level converges to 50, giving 50 and 50. When even the floors exceed
// the room, the level ends at 0 and each cut column gets its floor.
std::vector<float> fit_columns(std::span<const FitColumn> columns, float available, float spacing) {
    float room = available - spacing * static_cast<float>(columns.size());
    float widest = 0.0f;
    for (const FitColumn& column : columns) {
        if (!column.cut) room -= column.natural;
        else widest = std::max(widest, column.natural);
    }
    const auto width_at = [&](const FitColumn& column, float level) {
        return column.cut ? std::max(column.floor, std::min(column.natural, level)) : column.natural;
    };
    const auto cut_total = [&](float level) {
        float total = 0.0f;
        for (const FitColumn& column : columns)
            if (column.cut) total += width_at(column, level);
        return total;
    };
    // The highest level the widest texts may reach.
    float level = widest;
    if (cut_total(level) > room) {
        float low = 0.0f;
        // Forty halvings shrink the interval to widest divided by 2^40, well under a pixel.
        for (int i = 0; i < 40; ++i) {
            const float middle = (low + level) * 0.5f;
            if (cut_total(middle) <= room) low = middle;
            else level = middle;
        }
        level = low;
    }
    std::vector<float> widths;
    widths.reserve(columns.size());
    for (const FitColumn& column : columns) widths.push_back(width_at(column, level));
    return widths;
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace qro::ui
