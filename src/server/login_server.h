#pragma once
// The login server (realmd): started without a console, its output written to
// Logs/server, awaited on its port, killed on request.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "shared/result.h"
#include "shared/stop_asked.h"

namespace qro::server {

// Starts Server/mangos-tbc/realmd.exe and returns it once 127.0.0.1:3726 accepts
// a connection, tried every `poll`. At the time limit, or once a stop is asked,
// the process is killed and the start fails.
Result<platform::Child> start_login_server(const std::filesystem::path& root, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds poll, const shared::StopAsked& stop_asked = {});

// Kills the process and waits for its end; both failures are ignored.
void kill_child_process(platform::Child& child);

}  // namespace qro::server
