#pragma once
// An orchestrator state built in the test, without its thread and without any
// server: commands are dispatched and ticks run by the test itself.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orchestrator/orchestrator.h"
#include "support/scratch.h"

namespace qro::test {

using orchestrator::Command;
using orchestrator::Orchestrator;
using orchestrator::Phase;
using orchestrator::SharedStatus;

// The log without its time stamps.
inline std::vector<std::string> log_texts(const orchestrator::StatusReader& status) {
    std::vector<std::string> out;
    for (const auto& line : status.snapshot_status().log) out.push_back(line.size() > 9 ? line.substr(9) : line);
    return out;
}

inline std::size_t count_lines_with(const std::vector<std::string>& log, std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(log, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

struct StateFixture {
    ScratchDir root;
    // The command channel's sending end, as the window holds it.
    orchestrator::CommandSender commands;
    Orchestrator o;

    explicit StateFixture(settings::Settings settings = {}) : o(start(root.path(), commands, settings)) {}

    static Orchestrator start(const std::filesystem::path& root, orchestrator::CommandSender& commands,
                              const settings::Settings& settings) {
        auto [commands_tx, commands_rx] = shared::make_channel<Command>();
        commands = std::move(commands_tx);
        auto [lines_tx, lines_rx] = shared::make_line_channel();
        return orchestrator::make_orchestrator(
            root, settings, orchestrator::StatusHandle(orchestrator::initial_status(settings)), std::move(commands_rx),
            std::move(lines_tx), std::move(lines_rx), {}, {});
    }

    // The explorer worker has run what it was handed, and its log lines are in the log.
    bool finish_explorer() {
        const bool idle = o.explorer.wait_idle(std::chrono::seconds(30));
        orchestrator::drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
        return idle;
    }
    SharedStatus status() const { return o.status.shared().snapshot_status(); }
    // The phase as the orchestrator keeps it (and publishes it).
    void set_phase(Phase phase) { orchestrator::return_to_phase(o.status, phase, o.status.message, o.status.progress); }
    std::vector<std::string> log() const { return log_texts(o.status.shared()); }
    std::size_t count(std::string_view text) const { return count_lines_with(log(), text); }
    bool logged(std::string_view text) const { return count(text) > 0; }
};

}  // namespace qro::test
