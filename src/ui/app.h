#pragma once
// The window's one application object and its per-frame update: a copy of the
// shared status, the close sequence, the background, the header, tabs and
// status bar, the current page, then the confirmation and report windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "settings/settings.h"
#include "ui/accounts_page.h"
#include "ui/backups_page.h"
#include "ui/explorer/explorer_tab.h"
#include "ui/frame.h"
#include "ui/logs_page.h"
#include "ui/playerbots_page.h"
#include "ui/shell.h"

namespace qro::ui {

// The application object: the shell and the state of each page that keeps one.
struct LauncherApp : LauncherShell {
    AccountsPage accounts;
    BackupsPage backups;
    ExplorerTab explorer;
    PlayerBotsPage playerbots;
    LogsPage logs;
};

// What the window runner offers when the application is created.
struct CreationContext {
    ImageCache* images = nullptr;  // the two pictures are registered here
};

// Builds the application object and prepares the window's look in the current
// ImGui context. `close_after_seconds` too large for the clock means no deadline.
// The object is built in its place, which it keeps (see LauncherShell).
std::unique_ptr<LauncherApp> new_launcher_app(CreationContext& context, std::filesystem::path install_root,
                                              settings::Settings settings, orchestrator::StatusReader status,
                                              orchestrator::CommandSender command_sender,
                                              std::optional<std::uint64_t> close_after_seconds,
                                              std::optional<std::string> start_word);

// The instant `seconds` after `now`, or none when the clock cannot hold it.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::steady_clock::time_point now,
                                                                    std::uint64_t seconds);

// One frame, between the toolkit's NewFrame and Render.
void update_frame(LauncherApp& app, FrameContext& context);

// Where the background picture goes: covering the whole area, centred, cropped
// on two sides, never stretched (min and max corners).
std::pair<ImVec2, ImVec2> background_rect(ImVec2 area);

}  // namespace qro::ui
