#include "ui/tables/grid.h"

#include <algorithm>
#include <string>

#include "ui/imgui_internals.h"
#include "ui/layout.h"

namespace qro::ui {

bool begin_grid(std::string_view id, int columns, const GridOptions& options) {
    const std::string name(id);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(options.spacing.x * 0.5f, options.spacing.y * 0.5f));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit;
    if (options.striped) flags |= ImGuiTableFlags_RowBg;
    ImVec2 size(0.0f, 0.0f);
    if (options.scroll) {
        flags |= ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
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

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace qro::ui
