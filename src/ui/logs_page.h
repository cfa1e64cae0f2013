#pragma once
// The Journaux page: the launcher's log, following new lines while its view is
// at the end, and a one-line console to the world server.

#include <cstdint>
#include <deque>
#include <string>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

struct LogsPage {
    std::string console_input;  // kept across tab changes until it is sent
    // The height of each log line as laid out at `measured_width`, from the line
    // numbered `measured_from` (counted since the start) on: a line is measured once.
    std::deque<float> line_heights;
    std::uint64_t measured_from = 0;
    float measured_width = -1.0f;
};

void draw_logs_page(LogsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
