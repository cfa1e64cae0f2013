#pragma once
// The server's client-data tools (extractors, movement-map generator): started
// without a console, their output thinned out onto the output line channel, their
// exit code turned into an error text.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "shared/channel.h"
#include "shared/result.h"
#include "shared/stop_request.h"

namespace qro::client {

// Starts the tool with its standard output piped to a reader thread that
// forwards lines as "[tool] line"; input and error are discarded. Does not wait.
// The tool ends with the launcher, however the launcher ends.
Result<platform::Child> spawn_tool(std::string_view tool_name, const std::filesystem::path& program,
                                   const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                                   const shared::LineSender& lines);

// How run_tool waits for its tool (stop check, listeners): the orchestrator's waits.
using ToolWait = shared::ToolWait;

// spawn_tool, then waits: "tool a échoué (code n)" for an exit code other than 0,
// the system's text alone when the wait fails, "{tool} interrompu" once a stop
// was asked (the tool is then ended).
Result<void> run_tool(std::string_view tool_name, const std::filesystem::path& program,
                      const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                      const shared::LineSender& lines, const ToolWait& wait = {});

inline constexpr std::chrono::seconds kToolLineInterval{5};

// Reads the pipe to its end, forwarding at most one non-blank line per interval
// and dropping the others, so that the tool never waits on its output. The tools
// print in the ANSI code page (the paths they were given among others): a line
// that is not UTF-8 is read in it.
void forward_tool_output(platform::PipeEnd pipe, shared::LineSender lines, std::string tool_name,
                         std::chrono::milliseconds interval = kToolLineInterval);

// The thinning of forward_tool_output, line by line at the time given: the first
// non-blank line goes out, then none until the interval has passed since the
// last one that went (a blank line leaves the clock alone).
struct ToolLineGate {
    std::string tool_name;
    std::chrono::milliseconds interval = kToolLineInterval;
    std::optional<std::chrono::steady_clock::time_point> last_forwarded;
};
// "[tool] line", trimmed and in UTF-8, or none when the line is dropped.
std::optional<std::string> pass_tool_line(ToolLineGate& gate, std::string_view line,
                                          std::chrono::steady_clock::time_point now);

// The path by which the tools open `path`. They are narrow programs, reading
// their arguments and opening paths through the ANSI code page: a path goes by a
// name every character of which that code page holds (see platform::narrow_path),
// as the servers' paths do. Without one it goes as it is: the verification has
// refused such an installation folder.
std::filesystem::path tool_path(const std::filesystem::path& path);
// That path as the text of an argument.
std::string tool_path_argument(const std::filesystem::path& path);

// ad.exe copies its -i and -o paths into buffers of 128 bytes, their end included.
inline constexpr std::size_t kAdPathArgumentMax = 127;
// The argument by which a tool started in `working_dir` opens `path`, for a tool
// that reads at most `max_bytes` bytes of it: the path as tool_path_argument gives
// it when that fits, else the path relative to the working folder, else its short
// name; nothing when none fits.
std::optional<std::string> fitting_tool_path_argument(const std::filesystem::path& path,
                                                      const std::filesystem::path& working_dir, std::size_t max_bytes);

// The ten arguments of MoveMapGen.exe for the installation.
std::vector<std::string> build_movemapgen_args(const std::filesystem::path& root, unsigned threads);

// Server/Data/mmaps/.generation-en-cours: present from the start of a movement-map
// generation until it ends with exit code 0.
std::filesystem::path make_mmaps_marker_path(const std::filesystem::path& root);
// Creates the mmaps folder and writes the marker.
Result<void> write_mmaps_marker(const std::filesystem::path& root);
// Removes the marker when the generation succeeded; failures are ignored.
void clear_mmaps_marker(const std::filesystem::path& root, bool succeeded);

// Writes the marker and starts MoveMapGen.exe in the background; the caller keeps the child.
Result<platform::Child> start_mmaps_generation(const std::filesystem::path& root, unsigned threads,
                                               const shared::LineSender& lines);

}  // namespace qro::client
