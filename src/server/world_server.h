#pragma once
// The world server (mangosd): started without a console, its two output streams
// read on two detached threads (into Logs/server/mangosd.console.log and the
// output line channel), awaited until the world is loaded and its port answers,
// driven through its console and stopped.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "server/server_common.h"
#include "shared/channel.h"
#include "shared/result.h"

namespace qro::server {

// Set by a reader when the server prints "World initialized"; never cleared.
using WorldReadyFlag = std::shared_ptr<std::atomic<bool>>;

// The running world server, with one holder: it moves but is never copied, so
// its console input closes only when that holder lets it go. Dropping it never
// stops the process.
struct WorldServer {
    platform::Child process;
    platform::PipeEnd console;  // the server's standard input; closed once stopping
    WorldReadyFlag world_ready;
};

enum class OutputStream { Standard, Error };

// Starts Server/mangos-tbc/mangosd.exe with its three configuration files and
// two reader threads sending its output on `lines`.
Result<WorldServer> start_world_server(const std::filesystem::path& root, shared::LineSender lines);

// Success once the world is loaded and 127.0.0.1:8087 accepts a connection;
// both are checked again every `poll` until the limit.
Result<void> wait_world_server_ready(WorldServer& server, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll);

bool is_world_server_running(WorldServer& server);

// Sends one console command line.
Result<void> write_world_console(WorldServer& server, std::string_view command);

// Asks the server to shut down, waits `pause` (whether it still runs or not),
// closes its console and waits up to the limit, asking every `poll`; true when
// it ended by itself, false when it had to be killed.
bool stop_world_server(WorldServer& server, std::chrono::milliseconds limit, std::chrono::milliseconds pause,
                       std::chrono::milliseconds poll);

// One reader thread: every non-blank line of the stream, trailing white space
// removed, goes to the console log (when there is one) and, prefixed, to the
// output line channel, until the stream ends.
void pump_world_server_output(platform::PipeEnd pipe, OutputStream stream, shared::LineSender lines,
                              WorldReadyFlag world_ready, SharedFile console_log);

}  // namespace qro::server
