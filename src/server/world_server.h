#pragma once
// The world server (mangosd): started without a console, its two output streams
// read on two detached threads (into Logs/server/mangosd.console.log and the
// output line channel), awaited until the world is loaded and its port answers,
// driven through its console and stopped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "server/end_reason.h"
#include "server/server_common.h"
#include "shared/channel.h"
#include "shared/result.h"

namespace qro::server {

// Set by a reader when the server prints "World initialized"; never cleared.
using WorldReadyFlag = std::shared_ptr<std::atomic<bool>>;

// What the two readers tell the server's holder besides readiness: the last
// lines of standard error that say something (the reason of an early end) and
// how many of the two streams are still being read.
struct WorldOutput {
    std::mutex mutex;
    std::condition_variable changed;
    LastLines error_lines;
    int streams_open = 2;
};
using WorldOutputRecord = std::shared_ptr<WorldOutput>;

// The running world server, with one holder: it moves but is never copied, so
// its console input closes only when that holder lets it go. Dropping it never
// stops the process.
struct WorldServer {
    platform::Child process;
    platform::PipeEnd console;  // the server's standard input; closed once stopping
    WorldReadyFlag world_ready;
    WorldOutputRecord output;
    std::filesystem::path root;  // where its configuration and logs lie
};

enum class OutputStream { Standard, Error };

// Starts Server/mangos-tbc/mangosd.exe with its three configuration files and
// two reader threads sending its output on `lines`.
Result<WorldServer> start_world_server(const std::filesystem::path& root, shared::LineSender lines);

// Success once the world is loaded and 127.0.0.1:8087 accepts a connection;
// both are checked again every `poll` until the limit. A server that ended
// first fails with the file that tells why and its last line, once the readers
// have reached the end of its streams or `output_end` has passed.
Result<void> wait_world_server_ready(WorldServer& server, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll, std::chrono::milliseconds output_end);

bool is_world_server_running(WorldServer& server);

// Sends one console command line.
Result<void> write_world_console(WorldServer& server, std::string_view command);

// Asks the server to shut down, waits `pause` (whether it still runs or not),
// closes its console and waits up to the limit, asking every `poll`; true when
// it ended by itself, false when it had to be killed.
[[nodiscard]] bool stop_world_server(WorldServer& server, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds pause, std::chrono::milliseconds poll);

// Waits until both readers have reached the end of the server's streams, at
// most `limit`: its last lines are then all on the line channel. True when they have.
[[nodiscard]] bool await_world_output_end(const WorldServer& server, std::chrono::milliseconds limit);

// One reader thread: every non-blank line of the stream, trailing white space
// removed and its connection texts and the installation's `passwords` masked,
// goes to the console log (when there is one) and, prefixed, to the output
// line channel, until the stream ends; `output` (when given) keeps the last
// lines of standard error and hears of the stream's end.
void pump_world_server_output(platform::PipeEnd pipe, OutputStream stream, shared::LineSender lines,
                              WorldReadyFlag world_ready, SharedFile console_log, WorldOutputRecord output,
                              std::vector<std::string> passwords = {});

}  // namespace qro::server
