#pragma once
// Lines written to the world server's console.

#include <string>
#include <string_view>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// Logs "console> line" with its passwords masked, then writes the line as it is
// to the held world server; without one, or when the write fails, a line says
// so. The caller is told nothing.
void send_console_command(Orchestrator& o, std::string_view line);

// The line with the password words of "account create" and "account set
// password" replaced by asterisks. The server takes any case and any prefix
// of a command word ("acc cr"), so those are masked too.
std::string mask_console_passwords(std::string_view line);

}  // namespace qro::orchestrator
