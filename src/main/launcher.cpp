#include "main/launcher.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "main/command_line.h"
#include "orchestrator/log.h"
#include "orchestrator/main_loop.h"
#include "paths/paths.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/session_end.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "ui/already_open.h"
#include "ui/app.h"
#include "ui/embedded.h"
#include "ui/images.h"

namespace qro::entry {

using orchestrator::Command;

namespace {

ui::WindowOptions window_options() {
    ui::WindowOptions options;
    if (auto icon = ui::decode_image(ui::embedded_icon_png())) options.icon = std::move(*icon);
    if (auto file = platform::get_env(kScreenshotVariable); file && !file->text.empty())
        options.screenshot = [path = platform::utf8_path(file->text)](std::string_view png) {
            (void)platform::write_file_replacing(path, png);  // the test reading it says what is missing
        };
    if (auto file = platform::get_env(kFrameCountVariable); file && !file->text.empty())
        options.frame_drawn = [path = platform::utf8_path(file->text)](std::uint64_t frames) {
            (void)platform::write_file_replacing(path, std::to_string(frames));  // as the screenshot
        };
    return options;
}

// The second launcher on an installation: it says so and ends, having started,
// read and written nothing of the installation.
int run_already_open(const std::filesystem::path& root, const CommandLine& line) {
    auto window_system = ui::WindowSystem::start();
    if (!window_system) {
        std::fprintf(stderr, "%s\n%s\n", std::string(ui::kAlreadyOpenText).c_str(), window_system.error().c_str());
        return 0;
    }
    ui::WindowOptions options = window_options();
    options.width = options.min_width = ui::kAlreadyOpenWidth;
    options.height = options.min_height = ui::kAlreadyOpenHeight;
    auto result = ui::run_window(*window_system, options, [&](ui::CreationContext&) -> ui::FrameFunction {
        auto window = std::make_shared<ui::AlreadyOpenWindow>(ui::new_already_open_window(root, line.quit_after));
        return [window](ui::FrameContext& frame) { ui::draw_already_open_window(*window, frame); };
    });
    if (!result) std::fprintf(stderr, "%s\n%s\n", std::string(ui::kAlreadyOpenText).c_str(), result.error().c_str());
    return 0;
}

}  // namespace

InstallationLock take_installation_lock(const std::filesystem::path& root) {
    const std::filesystem::path file = paths::resolve_instance_lock_path(root);
    if (auto made = platform::create_folders(file.parent_path()); !made)
        return {.error = platform::path_text(file.parent_path()) + " : " + made.error()};
    auto taken = platform::FileLock::try_lock(file);
    if (!taken) return {.error = platform::path_text(file) + " : " + taken.error()};
    if (!*taken) return {.held_elsewhere = true};
    return {.lock = std::move(*taken)};
}

ui::FrameFunction create_app(ui::CreationContext& context, AppSeed seed) {
    std::shared_ptr<ui::LauncherApp> app =
        ui::new_launcher_app(context, std::move(seed.install_root), std::move(seed.settings), std::move(seed.status),
                             std::move(seed.command_sender), seed.close_after_seconds, std::move(seed.start_word));
    return [app](ui::FrameContext& frame) { ui::update_frame(*app, frame); };
}

void await_orchestrator_end(const orchestrator::OrchestratorHandle& orchestrator, const std::filesystem::path& root,
                            std::chrono::milliseconds patience) {
    if (orchestrator::wait_for_orchestrator_end(orchestrator, patience)) return;
    if (paths::is_installation(root)) orchestrator::append_log_line(root, kStillWaitingText);
    orchestrator::wait_for_orchestrator_end(orchestrator);
}

void SessionEnd::attach(orchestrator::CommandSender sender, std::shared_ptr<orchestrator::EndSignal> ended) {
    {
        std::lock_guard lock(mutex_);
        sender_ = std::move(sender);
        ended_ = std::move(ended);
    }
    attached_.notify_all();
}

void SessionEnd::end() {
    close_request->store(true);
    std::optional<orchestrator::CommandSender> sender;
    std::shared_ptr<orchestrator::EndSignal> ended;
    {
        // Asked before the orchestrator runs: told to it as soon as it does.
        std::unique_lock lock(mutex_);
        attached_.wait(lock, [&] { return sender_.has_value(); });
        sender = sender_;
        ended = ended_;
    }
    (void)sender->send(Command{Command::LogLine{std::string(kSessionEndText)}});
    // At once, whatever the window is doing: the close stops the world server
    // first, so that it saves.
    (void)sender->send(Command{Command::Quit{}});
    if (ended) ended->wait();
}

void end_after_window(const orchestrator::OrchestratorHandle& orchestrator, const std::filesystem::path& root,
                      const Result<void>& window) {
    if (!window) (void)orchestrator.command_sender.send(Command{Command::LogLine{"ERREUR " + window.error()}});
    // The services are stopped by the orchestrator's exit sequence: wait for it.
    (void)orchestrator.command_sender.send(Command{Command::Quit{}});
    await_orchestrator_end(orchestrator, root, kQuitWaitLimit);
}

int run_launcher(std::span<const std::string> args) {
    // Before anything is looked for or opened: these two only print.
    const CommandLine line = parse_command_line(args);
    if (line.help) {
        std::fputs(std::string(kUsageText).c_str(), stdout);
        return 0;
    }
    if (line.error) {
        std::fprintf(stderr, "%s\n%s", line.error->c_str(), std::string(kUsageText).c_str());
        return kInvalidCommandLine;
    }
    const std::filesystem::path root = paths::find_install_root();
    // Outside an installation nothing is written there on the launcher's own,
    // and there is nothing to lock.
    const bool installation = paths::is_installation(root);
    // First of all: a second launcher would take the first one's servers for
    // leftovers of a killed run and stop them. Held until the process ends.
    const InstallationLock lock = installation ? take_installation_lock(root) : InstallationLock{};
    if (lock.held_elsewhere) return run_already_open(root, line);
    // Before any thread starts (the signals are taken from all of them): a
    // logout or a shutdown closes the launcher as a close of its window does.
    auto session_end = std::make_shared<SessionEnd>();
    if (auto watched = platform::watch_session_end([session_end] { session_end->end(); }); !watched)
        std::fprintf(stderr, "fin de session : %s\n", watched.error().c_str());
    settings::Settings settings = settings::load_settings(paths::resolve_settings_path(root));

    // Without a display there is no window to follow or stop what a command would
    // start: nothing is started and no command sent.
    auto window_system = ui::WindowSystem::start();
    if (!window_system) {
        std::fprintf(stderr, "%s\n", window_system.error().c_str());
        return 1;
    }
    // The screen is measured here, on the window's thread, before anything else
    // may need it: the orchestrator sizes the game client from it.
    const platform::ScreenSize screen = window_system->primary_monitor_size();
    orchestrator::OrchestratorHandle orchestrator = orchestrator::start_orchestrator(
        root, settings, screen, orchestrator::OrchestratorLimits{}, lock.error, installation);

    for (Command& command : startup_commands(line)) (void)orchestrator.command_sender.send(std::move(command));
    session_end->attach(orchestrator.command_sender, orchestrator.ended);

    ui::WindowOptions options = window_options();
    options.close_request = session_end->close_request;

    AppSeed seed{line.quit_after, orchestrator.command_sender, root, settings, line.tab, orchestrator.status};
    const Result<void> result = ui::run_window(*window_system, options, [&seed](ui::CreationContext& context) {
        return create_app(context, std::move(seed));
    });

    end_after_window(orchestrator, root, result);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    if (orchestrator.status.with_lock([](const orchestrator::SharedStatus& s) { return s.command_line_failed; }))
        return kCommandLineWorkFailed;
    return 0;
}

}  // namespace qro::entry
