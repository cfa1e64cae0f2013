#pragma once
// The Journaux page: the launcher's log, following new lines while its view is
// at the end, and a one-line console to the world server.

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

void draw_console_input(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_log_lines(const orchestrator::SharedStatus& status);

}  // namespace qro::ui
