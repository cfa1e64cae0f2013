#pragma once
// Lines written to the world server's console.

#include <string>
#include <string_view>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// Logs "console> line" with its passwords masked, then writes the line as it is
// to the held world server; without one, or when the write fails, a line says
// so. True when the line was written.
bool send_console_command(Orchestrator& o, std::string_view line);

// The line with the passwords of every account command the console would read
// in it replaced by asterisks: "account create", "account set password" and
// "account password", in any case, with any prefix of a command word ("acc
// cr"), a leading "." or "!", quoted passwords and any white space; each line
// and each piece the console reads of a long line counts as a command.
std::string mask_console_passwords(std::string_view line);

}  // namespace qro::orchestrator
