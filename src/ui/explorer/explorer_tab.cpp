#include "ui/explorer/explorer_tab.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "orchestrator/command_rules.h"
#include "ui/controls.h"
#include "ui/explorer/explorer_widgets.h"
#include "ui/explorer/structure_view.h"
#include "ui/layout.h"
#include "ui/shell.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

constexpr float kSidePanelWidth = 220.0f;
constexpr float kSidePanelMinWidth = 96.0f;
// The tree and the workspace (view row, filter bar, five grid rows) however
// small the window: the page scrolls then.
constexpr float kWorkspaceMinHeight = 280.0f;

void ask_for_tables(ExplorerTab& tab, LauncherShell& shell, const std::string& database) {
    tab.tables_requested_for = database;
    send_command(shell, Command{Command::ListTables{database}});
}

// The databases changed under the tab (a restore, a world re-import, a repair,
// a start): the record no longer holds what was read of them. The table list
// is asked for again, then the chosen table's page where it was, or the table
// is let go when the new list no longer names it. An edit opened on the data
// from before is closed unsent: it would write over rows the player has not seen.
void follow_data_changes(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    if (status.table_page && page_answers(tab, *status.table_page)) tab.shown_offset = status.table_page->offset;
    if (status.explorer_revision != tab.revision_seen) {
        tab.revision_seen = status.explorer_revision;
        tab.tables_requested_for.reset();
        tab.grid.edit.text.reset();
        tab.reread_page = !tab.table.empty();
    }
    if (!tab.reread_page || status.table_list.database != tab.database) return;
    tab.reread_page = false;
    if (std::ranges::find(status.table_list.names, tab.table) != status.table_list.names.end()) {
        request_table_page(tab, shell, tab.shown_offset);
    } else {
        tab.table.clear();
        tab.grid.filter.clear();
        tab.grid.sort.reset();
    }
}

void draw_explorer_toolbar(LauncherShell& shell, const SharedStatus& status) {
    if (button("Ouvrir dans HeidiSQL", {.enabled = orchestrator::allowed_in_status<Command::OpenHeidiSql>(status)}))
        send_command(shell, Command{Command::OpenHeidiSql{}});
    if (!status.db_ok) {
        ImGui::SameLine();
        label(kDatabaseDown, {.colour = kAmber, .wrap = false});
    }
    if (status.sql_running_since) {
        ImGui::SameLine();
        label(running_statement_text(*status.sql_running_since, std::chrono::steady_clock::now()),
              {.colour = kAmber, .wrap = false});
    }
    // At the row's end, where coming and going moves nothing.
    if (status.notice && status.notice->page == NoticePage::Database) {
        ImGui::SameLine();
        label(status.notice->text, {.colour = notice_colour(status.notice->kind), .wrap = false});
    }
}

void draw_database_tables(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    // A list of another database (asked before this one was chosen) is not
    // this one's: it waits for its own.
    if (status.table_list.database != tab.database || status.table_list.names.empty()) {
        if (status.db_ok) small_text("…");
        return;
    }
    for (const std::string& name : status.table_list.names) {
        if (!selectable(name, name == tab.table, {.full_width = true})) continue;
        tab.table = name;
        tab.reread_page = false;
        tab.shown_offset = 0;
        tab.grid.filter.clear();
        tab.grid.sort.reset();
        tab.grid.edit.text.reset();
        request_table_page(tab, shell, 0);
    }
}

void draw_database_tree(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    for (const std::string& name : status.database_names) {
        const bool chosen = name == tab.database;
        const TreeNodeState node = tree_node(name, chosen);
        if (node.toggled && !chosen && status.db_ok) {
            tab.database = name;
            tab.table.clear();
            ask_for_tables(tab, shell, name);
            continue;  // its body shows from the next frame, with the tables last received
        }
        if (node.open && chosen) draw_database_tables(tab, shell, status);
    }
}

void draw_explorer_views(ExplorerTab& tab) {
    const auto view_label = [&](std::string_view caption, ExplorerView view, bool selected) {
        if (selectable(caption, selected)) tab.view = view;
    };
    const ExplorerView view = tab.view;
    view_label("Données", ExplorerView::TableData, view == ExplorerView::TableData);
    ImGui::SameLine();
    view_label("Structure", ExplorerView::TableStructure, view == ExplorerView::TableStructure);
    ImGui::SameLine();
    view_label("Requête SQL", ExplorerView::SqlConsole,
               view != ExplorerView::TableData && view != ExplorerView::TableStructure);
    if (!tab.table.empty()) {
        vertical_separator();
        label(fmt::format("{}.{}", tab.database, tab.table), {.font = Font::Strong, .wrap = false});
    }
}

void draw_explorer_workspace(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    draw_explorer_views(tab);
    separator();
    switch (tab.view) {
    case ExplorerView::TableData: draw_table_data_view(tab, shell, status); break;
    case ExplorerView::TableStructure:
        if (status.table_page && page_answers(tab, *status.table_page)) draw_structure_view(status);
        break;
    default: draw_sql_console(tab, shell, status); break;
    }
}

}  // namespace

void request_table_page(ExplorerTab& tab, LauncherShell& shell, std::uint64_t offset) {
    if (tab.table.empty()) return;
    std::optional<Command::SortOrder> sort;
    if (tab.grid.sort) sort = Command::SortOrder{tab.grid.sort->column, tab.grid.sort->ascending};
    send_command(shell,
                 Command{Command::LoadTablePage{tab.database, tab.table, tab.grid.filter, std::move(sort), offset}});
    tab.page_asked_since_write = true;
}

bool page_answers(const ExplorerTab& tab, const TablePage& page) {
    return page.database_name == tab.database && page.table_name == tab.table;
}

void send_explorer_write(ExplorerTab& tab, LauncherShell& shell, Command command) {
    tab.page_asked_since_write = false;
    send_command(shell, std::move(command));
}

void draw_explorer_tab(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    heading("Explorateur de base de données");
    small_text(
        "Explorateur intégré : choisissez une table dans l'arbre ; double-cliquez une cellule pour la modifier "
        "(Entrée valide, Échap annule), insérez ou supprimez des lignes. Les tables sans clé primaire sont en "
        "lecture seule. Toute écriture est journalisée.");
    draw_explorer_toolbar(shell, status);

    follow_data_changes(tab, shell, status);

    // Reload after a write: once per write (a page asked for after the write
    // shows it, and the load lowers the flag).
    if (status.db_ok && status.sql_write_done && !tab.page_asked_since_write)
        request_table_page(tab, shell, status.table_page ? status.table_page->offset : 0);

    // The chosen database's table list, asked for once.
    if (status.db_ok && status.table_list.database != tab.database && tab.tables_requested_for != tab.database)
        ask_for_tables(tab, shell, tab.database);

    vertical_space(4.0f);
    {
        SidePanel panel("explorer_tree", kSidePanelWidth, kSidePanelMinWidth, kWorkspaceMinHeight);
        draw_database_tree(tab, shell, status);
    }
    FillArea workspace("explorer_workspace", kWorkspaceMinHeight);
    draw_explorer_workspace(tab, shell, status);
}

std::string running_statement_text(std::chrono::steady_clock::time_point since,
                                   std::chrono::steady_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    return fmt::format("Instruction SQL en cours… ({} s)", std::max<std::int64_t>(seconds, 0));
}

}  // namespace qro::ui
