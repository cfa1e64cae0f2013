/*
 * Shapes cell text for the explorer grids and splits a wide table into groups of columns. The
 * group chosen is kept across frames in the toolkit's state storage under the hash of the id.
 */
#include "ui/explorer/grid_cells.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/controls.h"
#include "util/text.h"

namespace qro::ui {

std::string one_line(std::string_view text) {
    std::string line(util::first_characters(text, kCellCharactersShown));
    // The cut happens first, so the limit counts the original characters. CR and LF each become a
    // blank: "a\r\nb" gives "a  b".
    std::ranges::replace_if(
        line, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return line;
}

ColumnRange draw_column_groups(std::string_view id, std::size_t count, std::size_t per_group) {
    // A per_group of 0 means no grouping, which also avoids the division below.
    if (per_group == 0 || count <= per_group) return {0, count};
    const std::string name(id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(name.c_str());
    // Rounds up: 130 columns at 63 per group make 3 groups, 1–63, 64–126 and 127–130.
    const std::size_t groups = (count + per_group - 1) / per_group;
    std::size_t chosen =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(storage->GetInt(key, 0), 0)), groups - 1);
    label("Colonnes :", {.wrap = false});
    ImGui::PushID(name.c_str());
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t first = g * per_group;
        const std::size_t last = std::min(count, first + per_group);
        ImGui::SameLine();
        // A click takes effect in this same frame, and the returned range reflects it.
        if (selectable(fmt::format("{}–{}", first + 1, last), g == chosen)) chosen = g;
    }
    ImGui::PopID();
    storage->SetInt(key, static_cast<int>(chosen));
    const std::size_t begin = chosen * per_group;
    return {begin, std::min(count, begin + per_group)};
}

}  // namespace qro::ui
