#pragma once
// What a long wait asks between its polls: whether the player asked the work
// in progress to end (a stop or a close). The orchestrator answers it from its
// command channel; an empty check never interrupts. The tool waits are
// written for any child process that waits and ends as the platform's
// (platform::Child): this layer stands on the standard library alone.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qro::shared {

using StopRequest = std::function<bool()>;

inline bool stop_requested(const StopRequest& stop_request) { return stop_request && stop_request(); }

// How a service waits for an outside tool it started (an extractor, a dump, an
// import): with a stop check it asks it every `poll` and, once a stop is asked,
// ends the tool and fails ("{tool} interrompu"); without one it waits for the
// tool's end alone. `started` hears of each tool as soon as it runs (its program
// and process id) and `ended` once it has ended, so that its holder notes it.
struct ToolWait {
    StopRequest stop_request{};
    std::chrono::milliseconds poll{0};
    std::function<void(const std::filesystem::path& program, std::int64_t pid)> started{};
    std::function<void(std::int64_t pid)> ended{};
    // Hears what a tool's start could not do as asked (its start note), after the
    // tool's name, for the log.
    std::function<void(std::string_view text)> note{};
};

// Tells `wait` of the start note of a tool just started, if it has one.
template <typename Child>
void tell_start_note(std::string_view tool_name, const Child& tool, const ToolWait& wait) {
    if (wait.note && !tool.start_note().empty()) wait.note(std::string(tool_name) + " : " + tool.start_note());
}

// The tool's exit status, or none once a stop was asked (the tool still runs,
// for the caller to end).
template <typename Child>
auto wait_for_tool(Child& tool, const ToolWait& wait) -> std::optional<decltype(tool.wait())> {
    if (!wait.stop_request) return tool.wait();
    const auto poll = std::max(wait.poll, std::chrono::milliseconds(1));
    while (!wait.stop_request()) {
        if (auto end = tool.wait_for(poll)) return end;
    }
    return std::nullopt;
}

// Waits for a tool just started, as `wait` says, telling its listeners of its
// start and end: its exit status, or none once a stop was asked (the tool has
// then been ended, as its output is no result to build on).
template <typename Child>
auto run_started_tool(const std::filesystem::path& program, Child& tool, const ToolWait& wait)
    -> std::optional<decltype(tool.wait())> {
    if (wait.started) wait.started(program, tool.id());
    auto end = wait_for_tool(tool, wait);
    if (!end) {
        (void)tool.kill();  // the wait below reaps it
        (void)tool.wait();  // ended: only reaped
    }
    if (wait.ended) wait.ended(tool.id());
    return end;
}

}  // namespace qro::shared
