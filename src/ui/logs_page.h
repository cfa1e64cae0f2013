#pragma once
// The Journaux page: the launcher's log, following new lines while its view is
// at the end, and a one-line console to the world server.

#include <string>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

struct LogsPage {
    std::string console_input;  // kept across tab changes until it is sent
};

void draw_logs_page(LogsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
