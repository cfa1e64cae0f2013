#include "ui/explorer/explorer_tab.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "ui/app.h"
#include "ui/explorer/data_grid.h"
#include "ui/explorer/sql_console.h"
#include "ui/explorer/structure_view.h"
#include "ui/pages.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

constexpr float SIDE_PANEL_WIDTH = 220.0f;
constexpr float SIDE_PANEL_MIN_WIDTH = 96.0f;
// The tree and the workspace (view row, filter bar, five grid rows) however
// small the window: the page scrolls then.
constexpr float WORKSPACE_MIN_HEIGHT = 280.0f;

void ask_for_tables(LauncherApp& app, const std::string& database) {
    app.tables_requested_for = database;
    send_command(app, Command{Command::ListTables{database}});
}

}  // namespace

void request_table_page(LauncherApp& app, std::uint64_t offset) {
    if (app.explorer_table.empty()) return;
    std::optional<Command::SortOrder> sort;
    if (app.explorer_sort) sort = Command::SortOrder{app.explorer_sort->column, app.explorer_sort->ascending};
    send_command(app, Command{Command::LoadTablePage{app.explorer_database, app.explorer_table, app.explorer_filter,
                                                     std::move(sort), offset}});
    app.page_asked_since_write = true;
}

void draw_explorer_tab(LauncherApp& app, const SharedStatus& status) {
    heading("Explorateur de base de données");
    small_text("Explorateur intégré : choisissez une table dans l'arbre ; double-cliquez une cellule pour la modifier "
               "(Entrée valide, Échap annule), insérez ou supprimez des lignes. Les tables sans clé primaire sont en "
               "lecture seule. Toute écriture est journalisée.");
    draw_explorer_toolbar(app, status);

    // Reload after a write: once per write (a page asked for after the write
    // shows it, and the load lowers the flag).
    if (status.db_ok && status.sql_write_done && !app.page_asked_since_write)
        request_table_page(app, status.table_page ? status.table_page->offset : 0);

    // The chosen database's table list, asked for once.
    if (status.db_ok && status.table_names.empty() && app.tables_requested_for != app.explorer_database)
        ask_for_tables(app, app.explorer_database);

    vertical_space(4.0f);
    {
        SidePanel panel("explorer_tree", SIDE_PANEL_WIDTH, SIDE_PANEL_MIN_WIDTH, WORKSPACE_MIN_HEIGHT);
        draw_explorer_tree_panel(app, status);
    }
    FillArea workspace("explorer_workspace", WORKSPACE_MIN_HEIGHT);
    draw_explorer_workspace(app, status);
}

void draw_explorer_toolbar(LauncherApp& app, const SharedStatus& status) {
    if (button("Ouvrir dans HeidiSQL", {.enabled = status.db_ok})) send_command(app, Command{Command::OpenHeidiSql{}});
    if (!status.db_ok) {
        ImGui::SameLine();
        label("La base de données doit être démarrée.", {.colour = AMBER, .wrap = false});
    }
    if (status.sql_running_since) {
        ImGui::SameLine();
        label(running_statement_text(*status.sql_running_since, std::chrono::steady_clock::now()),
              {.colour = AMBER, .wrap = false});
    }
    if (status.notice) {
        ImGui::SameLine();
        label(*status.notice, {.colour = ERROR_RED, .wrap = false});
    }
}

std::string running_statement_text(std::chrono::steady_clock::time_point since,
                                   std::chrono::steady_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    return fmt::format("Instruction SQL en cours… ({} s)", std::max<std::int64_t>(seconds, 0));
}

void draw_explorer_tree_panel(LauncherApp& app, const SharedStatus& status) { draw_database_tree(app, status); }

void draw_database_tree(LauncherApp& app, const SharedStatus& status) {
    for (const std::string& name : status.database_names) {
        const bool chosen = name == app.explorer_database;
        const TreeNodeState node = tree_node(name, chosen);
        if (node.toggled && !chosen && status.db_ok) {
            app.explorer_database = name;
            app.explorer_table.clear();
            ask_for_tables(app, name);
            continue;  // its body shows from the next frame, with the tables last received
        }
        if (node.open && chosen) draw_database_tables(app, status);
    }
}

void draw_database_tables(LauncherApp& app, const SharedStatus& status) {
    if (status.table_names.empty()) {
        if (status.db_ok) small_text("…");
        return;
    }
    for (const std::string& name : status.table_names) {
        if (!selectable(name, name == app.explorer_table, {.full_width = true})) continue;
        app.explorer_table = name;
        app.explorer_filter.clear();
        app.explorer_sort.reset();
        app.grid_edit.text.reset();
        request_table_page(app, 0);
    }
}

void draw_explorer_workspace(LauncherApp& app, const SharedStatus& status) {
    draw_explorer_views(app);
    separator();
    switch (app.explorer_view) {
    case ExplorerView::TableData: draw_table_data_view(app, status); break;
    case ExplorerView::TableStructure: draw_structure_view(status); break;
    default: draw_sql_console(app, status); break;
    }
}

void draw_explorer_views(LauncherApp& app) {
    const auto view_label = [&](std::string_view caption, ExplorerView view, bool selected) {
        if (selectable(caption, selected)) app.explorer_view = view;
    };
    const ExplorerView view = app.explorer_view;
    view_label("Données", ExplorerView::TableData, view == ExplorerView::TableData);
    ImGui::SameLine();
    view_label("Structure", ExplorerView::TableStructure, view == ExplorerView::TableStructure);
    ImGui::SameLine();
    view_label("Requête SQL", ExplorerView::SqlConsole,
               view != ExplorerView::TableData && view != ExplorerView::TableStructure);
    if (!app.explorer_table.empty()) {
        vertical_separator();
        label(fmt::format("{}.{}", app.explorer_database, app.explorer_table), {.font = Font::Strong, .wrap = false});
    }
}

}  // namespace qro::ui
