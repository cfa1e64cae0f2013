#include "ui/explorer/insert_row.h"

#include <algorithm>

#include <fmt/format.h>

#include "ui/controls.h"
#include "ui/explorer/explorer_tab.h"
#include "ui/frame.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/grid.h"

namespace qro::ui {

using orchestrator::Command;

namespace {

constexpr float kInsertFieldWidth = 260.0f;

void draw_insert_form_fields(const InsertTarget& target, std::vector<std::string>& values) {
    for (std::size_t i = 0; i < target.columns.size() && i < values.size(); ++i) {
        const ColumnInfo& column = target.columns[i];
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        label(fmt::format("{} ({})", column.name, column.column_type), {.wrap = false});
        ImGui::TableSetColumnIndex(1);
        ImGui::PushID(static_cast<int>(i));
        text_field("##value", values[i], {.width = kInsertFieldWidth, .hint = column.default_value.value_or("")});
        ImGui::PopID();
    }
}

void draw_insert_form_grid(const InsertTarget& target, std::vector<std::string>& values) {
    if (!begin_grid("insert_form_grid", 2, {.spacing = ImGui::GetStyle().ItemSpacing})) return;
    draw_insert_form_fields(target, values);
    end_grid();
}

void draw_insert_row_buttons(bool& confirm, bool& cancel) {
    if (button("Confirmer")) confirm = true;
    ImGui::SameLine();
    if (button("Annuler")) cancel = true;
}

// `room` is how high the window may be: the form scrolls within what the
// note, the buttons and the window's frame leave of it.
void draw_insert_row_window(const InsertTarget& target, std::vector<std::string>& values, bool& confirm, bool& cancel,
                            float room) {
    // On one line: the window takes its width from its content.
    label("Laissez vide pour utiliser la valeur par défaut ; tapez NULL pour une valeur nulle.",
          {.font = Font::Small, .wrap = false});
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = ImGui::GetFontSize() + 2 * kButtonPadding.y;
    const float below = style.ItemSpacing.y + buttons + style.WindowPadding.y;
    const float form_height =
        std::clamp(room - ImGui::GetCursorPosY() - below, kInsertFormMinHeight, kInsertFormMaxHeight);
    {
        BoundedScroll form("insert_form", form_height);
        draw_insert_form_grid(target, values);
    }
    draw_insert_row_buttons(confirm, cancel);
}

}  // namespace

void open_insert_row(InsertRowForm& form, const TablePage& page) {
    form.values = std::vector<std::string>(page.columns.size());
    form.target = InsertTarget{page.database_name, page.table_name, page.columns};
}

void draw_insert_row_step(ExplorerTab& tab, LauncherShell& shell, const TablePage& page) {
    InsertRowForm& form = tab.insert_row;
    if (!form.values) return;
    // Values opened without a target belong to the page shown.
    if (!form.target) form.target = InsertTarget{page.database_name, page.table_name, page.columns};
    const InsertTarget& target = *form.target;
    if (target.database != page.database_name || target.table != page.table_name) {
        // Values typed for one table never go into another.
        form.values.reset();
        form.target.reset();
        return;
    }
    std::vector<std::string>& values = *form.values;
    values.resize(target.columns.size());

    bool confirm = false;
    bool cancel = false;
    {
        // Opened from the central panel: without this it would take the panel's see-through fill.
        FloatingWindowLook look;
        // It opens in the middle of the main window below the header and stays
        // there while it takes its size; the player may move it after. It is
        // never higher than that area, and never over the header.
        ImGuiStorage* panel = ImGui::GetStateStorage();
        const ImGuiID placed = ImGui::GetID("insert-row-placed");
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float top = std::min(shell.header_height, display.y - 1.0f);
        const float room = display.y - top;
        const ImVec2 centre(display.x * 0.5f, top + room * 0.5f);
        ImGui::SetNextWindowPos(centre, panel->GetBool(placed, false) ? ImGuiCond_Appearing : ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(display.x, room));
        if (ImGui::Begin("Nouvelle ligne", nullptr, ImGuiWindowFlags_NoCollapse)) {
            if (ImGui::GetWindowPos().y < top) ImGui::SetWindowPos(ImVec2(ImGui::GetWindowPos().x, top));
            trace_window("Nouvelle ligne");
            // The toolkit fits a new window to its first frame, when the form's
            // scroll area does not know its height yet: once it does, fit again.
            ImGuiStorage* storage = ImGui::GetStateStorage();
            const ImGuiID fitted = ImGui::GetID("fitted");
            const ImGuiID last_height = ImGui::GetID("last-height");
            const float height = ImGui::GetWindowSize().y;
            if (ImGui::IsWindowAppearing()) {
                storage->SetBool(fitted, false);
                panel->SetBool(placed, false);
            } else if (!storage->GetBool(fitted, false)) {
                ImGui::SetWindowSize(ImVec2(0.0f, 0.0f));
                storage->SetBool(fitted, true);
            } else if (height == storage->GetFloat(last_height, -1.0f)) {
                // Fitted and no longer changing: from now on it stays where the player puts it.
                panel->SetBool(placed, true);
            }
            storage->SetFloat(last_height, height);
            draw_insert_row_window(target, values, confirm, cancel, room);
            // Escape is "Annuler", wherever the player last clicked; a field
            // being edited takes it first, to leave the field, and a
            // confirmation or the report, above the window, before it.
            const bool editing = ImGui::IsAnyItemActive() || was_active_in_previous_frame();
            const bool above = shell.pending_confirm.has_value() || shell.report_window_open;
            if (!ImGui::IsWindowAppearing() && !editing && !above && key_pressed(ImGuiKey_Escape)) {
                take_escape();
                cancel = true;
            }
        }
        ImGui::End();
    }

    if (confirm) {
        std::vector<std::string> columns;
        for (const ColumnInfo& column : target.columns) columns.push_back(column.name);
        send_explorer_write(tab, shell,
                            Command{Command::InsertRow{target.database, target.table, std::move(columns), values}});
    }
    if (confirm || cancel) {
        form.values.reset();
        form.target.reset();
    }
}

}  // namespace qro::ui
