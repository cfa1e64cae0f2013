#pragma once
// The "Base de données" tab: heading, tool row, the automatic requests (table
// list, reload after a write), the tree of the four databases in a side panel,
// and the workspace with its three views.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "ui/explorer/data_grid.h"
#include "ui/explorer/explorer_state.h"
#include "ui/explorer/insert_row.h"
#include "ui/explorer/sql_console.h"

namespace qro::ui {

struct LauncherShell;

struct ExplorerTab {
    std::string database = "tbccharacters";  // chosen in the tree
    std::string table;                       // chosen in the tree; empty: none
    // The database whose table list was last asked for (asked once per database).
    std::optional<std::string> tables_requested_for;
    ExplorerView view = ExplorerView::TableData;
    // A page was asked for since the last write was sent: the reload after a
    // write is asked for once.
    bool page_asked_since_write = true;
    // The status's explorer_revision this tab has read its tree and page for.
    std::uint64_t revision_seen = 0;
    // The offset of the chosen table's page last shown, read again at that
    // offset once the new table list still names the table.
    std::uint64_t shown_offset = 0;
    bool reread_page = false;
    DataGrid grid;
    InsertRowForm insert_row;
    SqlConsole console;
};

void draw_explorer_tab(ExplorerTab& tab, LauncherShell& shell, const orchestrator::SharedStatus& status);

// Asks for one page of the chosen table at `offset`, with the typed filter and
// the order; nothing while no table is chosen. The explorer's only page request.
void request_table_page(ExplorerTab& tab, LauncherShell& shell, std::uint64_t offset);
// Whether the page is of the chosen table: a page asked for before another
// table was chosen is not shown for it.
bool page_answers(const ExplorerTab& tab, const TablePage& page);
// Sends a write of the explorer; the shown page is reloaded once after it.
void send_explorer_write(ExplorerTab& tab, LauncherShell& shell, orchestrator::Command command);

// The tool row's mark while an explorer request runs: its time so far.
std::string running_statement_text(std::chrono::steady_clock::time_point since,
                                   std::chrono::steady_clock::time_point now);

}  // namespace qro::ui
