#pragma once
// The "Base de données" tab: heading, tool row, the automatic requests (table
// list, reload after a write), the tree of the four databases in a side panel,
// and the workspace with its three views.

#include <chrono>
#include <cstdint>
#include <string>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

// Asks for one page of the chosen table at `offset`, with the typed filter and
// the order; nothing while no table is chosen. The explorer's only page request.
void request_table_page(LauncherApp& app, std::uint64_t offset);

// The tool row's mark while an explorer request runs: its time so far.
std::string running_statement_text(std::chrono::steady_clock::time_point since,
                                   std::chrono::steady_clock::time_point now);

void draw_explorer_toolbar(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_tree_panel(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_database_tree(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_database_tables(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_workspace(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_explorer_views(LauncherApp& app);

}  // namespace qro::ui
