#include "ui/explorer/structure_view.h"

#include "ui/controls.h"
#include "ui/tables/grid.h"

namespace qro::ui {

namespace {

// The header row and one row per column, inside the grid.
void draw_table_structure(const TablePage& page) {
    const auto cell = [](std::string_view text, Font style = Font::Body) {
        ImGui::TableNextColumn();
        label(text, {.font = style, .wrap = false});
    };
    ImGui::TableNextRow();
    for (std::string_view caption : {"Colonne", "Type", "NULL", "Clé", "Défaut", "Extra"}) cell(caption, Font::Strong);
    for (const ColumnInfo& column : page.columns) {
        ImGui::TableNextRow();
        cell(column.name);
        cell(column.column_type);
        cell(column.nullable ? "oui" : "non");
        cell(column.primary_key ? "PRIMARY" : "");
        cell(column.default_value ? std::string_view(*column.default_value) : std::string_view("NULL"));
        cell(column.extra);
    }
}

}  // namespace

void draw_structure_view(const orchestrator::SharedStatus& status) {
    if (!status.table_page) return;
    // A table wider or longer than the view scrolls: no column is cut to a stub.
    if (!begin_grid("table_structure", 6, {.spacing = {14.0f, 4.0f}, .striped = true, .scroll = true})) return;
    draw_table_structure(*status.table_page);
    end_grid();
}

}  // namespace qro::ui
