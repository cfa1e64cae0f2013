#pragma once
// The "Données" view: one page of the chosen table with its filter bar,
// paging, sorting on one column, cells edited in place, rows deleted through
// the confirmation window, and the "Nouvelle ligne" form. A write names its
// record by its key; the orchestrator makes the statement.

#include <optional>
#include <string>

#include "orchestrator/status.h"
#include "ui/explorer/explorer_state.h"

namespace qro::ui {

struct ExplorerTab;
struct LauncherShell;

struct DataGrid {
    std::string filter;  // the WHERE clause as typed
    std::optional<GridSort> sort;
    CellEdit edit;
};

void draw_table_data_view(ExplorerTab& tab, LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
