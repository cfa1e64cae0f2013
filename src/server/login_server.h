#pragma once
// The login server (realmd): started without a console, its output written to
// Logs/server, awaited on its port, killed on request.
// It starts in two calls, `spawn_login_server` then `await_login_server`, so that
// the orchestrator holds and notes it from its spawn (see `platform::Spawned`);
// the one-call start the tests use ends the server it started when it does not
// come up.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "shared/result.h"
#include "shared/stop_request.h"

namespace qro::server {

// Starts Server/mangos-tbc/realmd.exe without waiting (nothing when another
// program answers on 3726); its output goes to Logs/server. It lives on if the
// launcher ends first: the stop sequence ends it, or the next start. It goes
// straight to its holder (see platform::Spawned).
Result<platform::Spawned<platform::Child>> spawn_login_server(const std::filesystem::path& root);
// Waits until 127.0.0.1:3726 accepts a connection, tried every `poll`. At the
// time limit the process is killed and the wait fails; once a stop is asked it
// fails with the process still running, for its holder to end.
Result<void> await_login_server(platform::Child& server, const std::filesystem::path& root,
                                std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                                const shared::StopRequest& stop_request = {});
// Both. A process whose wait failed is ended as an unheld spawn is
// (platform::end_unheld).
Result<platform::Child> start_login_server(const std::filesystem::path& root, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds poll,
                                           const shared::StopRequest& stop_request = {});

// Kills the process and waits for its end; both failures are ignored.
void kill_child_process(platform::Child& child);

}  // namespace qro::server
