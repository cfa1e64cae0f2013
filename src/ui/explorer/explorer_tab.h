#pragma once
// The "Base de données" tab: heading, tool row, the automatic requests (table
// list, reload after a write), the tree of the four databases in a side panel,
// and the workspace with its three views.

#include <cstdint>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

// Asks for one page of the chosen table at `offset`, with the typed filter and
// the order; nothing while no table is chosen. The explorer's only page request.
void request_table_page(LauncherApp& app, std::uint64_t offset);

void draw_explorer_toolbar(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_tree_panel(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_database_tree(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_database_tables(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_workspace(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_views(LauncherApp& app);

}  // namespace qro::ui
