#pragma once
// The program's entry: finds the installation, loads the settings, starts the
// orchestrator, sends the command line's commands, runs the window, and when
// the window has closed tells the orchestrator to quit and waits for its stop.
//
// Without a reachable display it writes the window system's error and ends with
// 1 before its orchestrator starts: `--start` and `--do` send nothing. After the
// window has closed it sends `Quit` and waits for the orchestrator to stop the
// services and finish a running command, however long that takes, so that no
// child it holds is left behind; past five minutes the log says that it still
// waits. An exception out of a frame ends the window (`run_window` returns its
// text), which the log then shows; the close goes on the same way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orchestrator/command.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/status.h"
#include "platform/file_lock.h"
#include "settings/settings.h"
#include "ui/window_runner.h"

namespace qro::entry {

// Tests only: the window's last frame is written to this PNG file.
inline constexpr const char* kScreenshotVariable = "QRO_SCREENSHOT";
// Tests only: the number of frames drawn so far is written to this file after each one.
inline constexpr const char* kFrameCountVariable = "QRO_FRAME_COUNT";

// After Quit, how long the orchestrator may take to stop the services and finish
// a running command (a backup, a stop of up to two minutes) before the log says
// that the launcher still waits for it.
inline constexpr std::chrono::minutes kQuitWaitLimit{5};

// What the application is built from once the window exists.
struct AppSeed {
    std::optional<std::uint64_t> close_after_seconds;
    orchestrator::CommandSender command_sender;
    std::filesystem::path install_root;
    settings::Settings settings;
    std::optional<std::string> start_word;
    orchestrator::StatusHandle status;
};

// Logged when the orchestrator has not ended within kQuitWaitLimit.
inline constexpr std::string_view kStillWaitingText =
    "fermeture : le travail en cours n'est pas terminé, le launcher attend sa fin avant de se fermer";

// After Quit: waits for the orchestrator's end however long its running command
// takes, so that no child it holds is left behind; past `patience` the log
// says that the launcher is still waiting.
void await_orchestrator_end(const orchestrator::OrchestratorHandle& orchestrator, const std::filesystem::path& root,
                            std::chrono::milliseconds patience);

// The lock of an installation, which a launcher holds for its whole life: one
// launcher per installation.
struct InstallationLock {
    std::optional<platform::FileLock> lock{};
    // Another launcher holds it.
    bool held_elsewhere = false;
    // Why it could not be taken (UserData cannot be written: a read-only medium).
    std::optional<std::string> error{};
};
// Takes it without waiting, UserData created first when missing.
InstallationLock take_installation_lock(const std::filesystem::path& root);

// A logout or a shutdown (platform/session_end.h): the window is asked to
// close, the orchestrator to quit at once (the line kSessionEndText logged
// first), and the end of its stop sequence is waited for.
inline constexpr std::string_view kSessionEndText =
    "fin de session demandée par le système : fermeture du launcher, arrêt des services";
class SessionEnd {
public:
    // Read by the window each frame.
    const std::shared_ptr<std::atomic<bool>> close_request = std::make_shared<std::atomic<bool>>(false);
    // Once the orchestrator runs.
    void attach(orchestrator::CommandSender sender, std::shared_ptr<orchestrator::EndSignal> ended);
    // On the watching thread: waits for the orchestrator to run if it does not
    // yet, and returns once it has ended.
    void end();

private:
    std::mutex mutex_;
    std::condition_variable attached_;
    std::optional<orchestrator::CommandSender> sender_;
    std::shared_ptr<orchestrator::EndSignal> ended_;
};

// After the window has closed: its failure, if any, goes to the log; then
// Quit, and the wait for the orchestrator's stop sequence.
void end_after_window(const orchestrator::OrchestratorHandle& orchestrator, const std::filesystem::path& root,
                      const Result<void>& window);

// The window runner's app creator: builds the LauncherApp and returns its frame.
ui::FrameFunction create_app(ui::CreationContext& context, AppSeed seed);

// The exit status of a command line it refuses (said with the usage on
// standard error, before anything is opened or written), and of one whose work
// (--start, --do, --install-to) was refused or failed, which the log says.
inline constexpr int kInvalidCommandLine = 2;
inline constexpr int kCommandLineWorkFailed = 3;

// The whole program, from its arguments (the program path first); the exit status.
int run_launcher(std::span<const std::string> args);

}  // namespace qro::entry
