#pragma once
// The orchestrator thread: started once by the entry, it owns every child
// process and every long operation. It takes one command at a time from the
// command channel and, after each quiet second, probes the services, watches
// the game and the background movement-map job. On Quit (or when every sender
// is gone) it stops the services and ends.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/status.h"
#include "platform/display.h"
#include "settings/settings.h"
#include "shared/channel.h"

namespace qro::orchestrator {

// Raised by the thread as its very last step.
class EndSignal {
public:
    void raise();
    [[nodiscard]] bool wait(std::chrono::milliseconds limit);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable raised_;
    bool ended_ = false;
};

struct OrchestratorHandle {
    StatusHandle status;
    CommandSender command_sender;
    std::shared_ptr<EndSignal> ended;
};

// Starts the detached thread "orchestrateur". `screen` is the primary display's
// size, measured by the caller on the window's thread; the game launch sizes the
// client from it. A thread that cannot be created ends the program.
OrchestratorHandle start_orchestrator(std::filesystem::path root, settings::Settings settings,
                                      platform::ScreenSize screen);
// The same with other limits (tests), and `lock_error`: why the lock of the
// installation could not be taken (the entry takes it before anything else).
// None when this launcher holds it, the only one on its installation then.
// Without `installation` the root is no installation: nothing is written there
// on the launcher's own (no log file, no check that writes).
OrchestratorHandle start_orchestrator(std::filesystem::path root, settings::Settings settings,
                                      platform::ScreenSize screen, OrchestratorLimits limits,
                                      std::optional<std::string> lock_error = std::nullopt, bool installation = true);

// After Quit: true once the thread has run its stop sequence and ended, false at the limit.
[[nodiscard]] bool wait_for_orchestrator_end(const OrchestratorHandle& handle, std::chrono::milliseconds limit);
// The same without a limit.
void wait_for_orchestrator_end(const OrchestratorHandle& handle);

// The thread's body: builds the state, runs the loop, drops the state.
void run_orchestrator_thread(std::filesystem::path root, settings::Settings settings, StatusHandle status,
                             CommandReceiver commands, shared::LineSender line_sender,
                             shared::LineReceiver line_receiver, platform::ScreenSize screen, OrchestratorLimits limits,
                             std::optional<std::string> lock_error = std::nullopt, bool installation = true);

// The first pass, then commands and ticks until Quit or disconnection, then the
// exit sequence. An exception in any of it ends the loop there: it is logged,
// the exit sequence stops the services, and the status shows the error.
void run_main_loop(Orchestrator& o);
// The same with each command run by `run_command` in place of the dispatcher (tests).
using CommandRunner = std::function<void(Orchestrator&, Command)>;
void run_main_loop(Orchestrator& o, const CommandRunner& run_command);

// The first pass: verification and backup list, or the read-only state. The
// servers an earlier run left are stopped first, only by a launcher holding
// the installation's lock: another one may be using them.
void run_first_pass(Orchestrator& o);

// One tick: probes, interrupted services, the game's exit, the movement-map job.
void run_tick(Orchestrator& o);

// Takes in the end of the held movement-map job, if it has ended: its marker,
// the movement-map state and the log line; the job is then no longer held.
void watch_mmaps_job(Orchestrator& o);

// The exit sequence: the explorer's statement, the movement-map job, then the
// stop (each server on its own), each step run whatever the one before threw;
// with `fault` (what ended the loop), the status shows it last.
void run_exit_sequence(Orchestrator& o, const std::optional<std::string>& fault);

// Ends a running movement-map job so that no generator outlives the launcher;
// its marker stays, so the next start generates the maps again.
void shutdown_orchestrator(Orchestrator& o);

}  // namespace qro::orchestrator
