/*
 * Starts the server's client-data tools as child processes that end with the launcher, and passes
 * their standard output to a detached reader thread that thins the lines through pass_tool_line.
 * run_tool turns how the tool ended into an error text. The file also builds path arguments the
 * narrow tools can open, falling back to a relative or short form under a byte limit. It writes
 * and clears the marker that flags an unfinished movement-map generation. start_mmaps_generation
 * writes that marker before it spawns, so the marker is always there while MoveMapGen can be
 * running.
 */
#include "client/tools.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::client {
namespace {

using platform::path_text;

constexpr std::string_view kMarkerContent = "generation en cours";

}  // namespace

Result<platform::Child> spawn_tool(std::string_view tool_name, const fs::path& program,
                                   const std::vector<std::string>& args, const fs::path& working_dir,
                                   const shared::LineSender& lines) {
    platform::SpawnRequest launch;
    launch.program = program;
    launch.args = args;
    launch.working_dir = working_dir;
    // Only standard output is piped. The reader thread started below is what keeps draining it.
    launch.std_out = platform::StreamTarget::pipe();
    // Its work must never go on beside a later run on the same folder.
    launch.at_launcher_end = platform::LauncherEnd::EndsIt;
    auto child = platform::spawn(launch);
    // A failed spawn returns its error here, before any reader thread exists.
    QRO_TRY(child, tool_name);
    // A tool that would go on after a crash of the launcher is said in the log.
    if (!child->start_note().empty()) (void)lines.send(fmt::format("[{}] {}", tool_name, child->start_note()));
    try {
        // std::thread copies the sender and the name, and takes the pipe end by move. The detached
        // reader therefore owns all it uses and may outlive this call.
        std::thread(forward_tool_output, std::move(child->std_out()), lines, std::string(tool_name), kToolLineInterval)
            .detach();
    } catch (const std::system_error& e) {
        // A tool without its reader would block on a full pipe: do not leave it running.
        (void)child->kill();  // the wait below reaps it
        (void)child->wait();  // reaped only: the failure to start is what is said
        return std::unexpected(fmt::format("{} : {}", tool_name, platform::error_text(e.code())));
    }
    return child;
}

Result<void> run_tool(std::string_view tool_name, const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& working_dir, const shared::LineSender& lines, const ToolWait& wait) {
    auto child = spawn_tool(tool_name, program, args, working_dir, lines);
    QRO_TRY(child);
    const auto end = shared::run_started_tool(program, *child, wait);
    // No end value means the wait stopped on a request. Only the stop message is left to give.
    if (!end) return std::unexpected(fmt::format("{} interrompu", tool_name));
    const platform::ExitStatus& code = *end;
    // A failed wait gives the system's text as it is, without the tool's name.
    QRO_TRY(code);
    if (*code != 0) return std::unexpected(fmt::format("{} a échoué ({})", tool_name, platform::exit_text(*code)));
    return {};
}

std::optional<std::string> pass_tool_line(ToolLineGate& gate, std::string_view line,
                                          std::chrono::steady_clock::time_point now) {
    // A line inside the interval is dropped before any conversion or trimming. For example, with 5
    // s and lines at 0 s, 2 s and 6 s: the line at 0 goes, the line at 2 is dropped, and the line
    // at 6 goes because 6 − 0 ≥ 5.
    if (gate.last_forwarded && now - *gate.last_forwarded < gate.interval) return std::nullopt;  // never queued
    const std::string text = platform::ansi_text_to_utf8(line);
    const std::string_view trimmed = util::trim(text);
    // Returning before the clock is set means a blank line never delays the next non-blank one.
    if (trimmed.empty()) return std::nullopt;
    gate.last_forwarded = now;
    return fmt::format("[{}] {}", gate.tool_name, trimmed);
}

void forward_tool_output(platform::PipeEnd pipe, shared::LineSender lines, std::string tool_name,
                         std::chrono::milliseconds interval) {
    ToolLineGate gate{.tool_name = std::move(tool_name), .interval = interval, .last_forwarded = {}};
    // The gate is captured by reference, so its last_forwarded time carries from one line to the
    // next.
    auto take_line = [&](std::string_view line) {
        if (auto forwarded = pass_tool_line(gate, line, std::chrono::steady_clock::now()))
            (void)lines.send(std::move(*forwarded));
    };
    auto fault = platform::read_lines_to_end(pipe, take_line);
    // The pipe ended cleanly: there is nothing to report.
    if (!fault) return;
    // Formatting can throw. An exception escaping the function of a detached thread would call
    // std::terminate, so it is caught here.
    try {
        (void)lines.send(fmt::format("ERREUR lecture de la sortie de {} : {}", gate.tool_name, *fault));
    } catch (...) {
        // No memory left to say it: the reader ends as it would have.
    }
}

fs::path tool_path(const fs::path& path) {
    // Without a narrow name, the path goes unchanged.
    if (auto narrow = platform::narrow_path(path)) return std::move(narrow->path);
    return path;
}

std::string tool_path_argument(const fs::path& path) { return path_text(tool_path(path)); }

namespace {

// The bytes of the argument as the tool reads it: in the ANSI code page on Windows.
std::size_t argument_bytes(const fs::path& path) {
    // The narrow form is counted because its byte length can differ from the UTF-8 text of the
    // same path.
    if (auto narrow = platform::narrow_path(path)) return narrow->text.size();
    return path_text(path).size();
}

}  // namespace

std::optional<std::string> fitting_tool_path_argument(const fs::path& path, const fs::path& working_dir,
                                                      std::size_t max_bytes) {
    const fs::path whole = tool_path(path);
    // The whole path is tried first. For example, with kAdPathArgumentMax, a path of 100 bytes
    // goes as it is.
    if (argument_bytes(whole) <= max_bytes) return path_text(whole);
    // Taken from the working folder: only when it names the same folder there
    // (a link on the way up would lead elsewhere).
    const fs::path relative = whole.lexically_relative(tool_path(working_dir));
    if (!relative.empty() && argument_bytes(relative) <= max_bytes) {
        const auto there = platform::file_id(working_dir / relative);
        // Both sides must have a file id and the ids must be equal. A missing id on either side
        // rejects the relative form.
        if (there && there == platform::file_id(path)) return path_text(relative);
    }
    // This is the last resort: the short name of the original path, accepted only within the same
    // byte limit.
    if (auto short_form = platform::short_narrow_path(path); short_form && short_form->text.size() <= max_bytes)
        return path_text(short_form->path);
    return std::nullopt;
}

// The work folder goes with forward slashes and a trailing slash, unlike the other two paths,
// which go in tool_path form.
std::vector<std::string> build_movemapgen_args(const fs::path& root, unsigned threads) {
    const fs::path extractors = paths::resolve_extractors_dir(root);
    return {
        "--silent",
        "--configInputPath",
        tool_path_argument(extractors / "config.json"),
        "--offMeshInput",
        tool_path_argument(extractors / "offmesh.txt"),
        "--workdir",
        paths::to_forward_slashes(tool_path(paths::resolve_server_data_dir(root))) + "/",
        "--threads",
        std::to_string(threads),
        "--buildGameObjects",
    };
}

fs::path make_mmaps_marker_path(const fs::path& root) {
    return paths::resolve_server_data_dir(root) / "mmaps" / ".generation-en-cours";
}

Result<void> write_mmaps_marker(const fs::path& root) {
    const fs::path marker = make_mmaps_marker_path(root);
    QRO_TRY(platform::create_folders(marker.parent_path()));
    return platform::write_file_replacing(marker, kMarkerContent);
}

void clear_mmaps_marker(const fs::path& root, bool succeeded) {
    // A failed or interrupted generation leaves the marker in place, so the unfinished movement
    // maps stay flagged.
    if (!succeeded) return;
    (void)platform::remove_file(make_mmaps_marker_path(root));
}

Result<platform::Child> start_mmaps_generation(const fs::path& root, unsigned threads,
                                               const shared::LineSender& lines) {
    // If the marker cannot be written, the tool is not started at all.
    QRO_TRY(write_mmaps_marker(root));
    return spawn_tool("MoveMapGen", paths::resolve_extractors_dir(root) / "MoveMapGen.exe",
                      build_movemapgen_args(root, threads), paths::resolve_server_data_dir(root), lines);
}

}  // namespace qro::client
