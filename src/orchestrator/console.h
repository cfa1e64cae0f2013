#pragma once
// Lines written to the world server's console.

#include <string_view>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// Logs "console> line", then writes it to the held world server; without one,
// or when the write fails, a line says so. The caller is told nothing.
void send_console_command(Orchestrator& o, std::string_view line);

}  // namespace qro::orchestrator
