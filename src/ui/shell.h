#pragma once
// What every page shares (LauncherShell) and the frame around the pages: the
// header, the tabs and the status bar. A page includes this, never app.h and
// the other pages' state.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orchestrator/command.h"
#include "orchestrator/command_rules.h"
#include "orchestrator/status.h"
#include "settings/settings.h"
#include "shared/thread_check.h"
#include "ui/confirm.h"
#include "ui/desktop.h"
#include "ui/frame.h"
#include "ui/style.h"

namespace qro::ui {

enum class MainTab : std::uint8_t {
    TabHome = 0,
    TabAccounts = 1,
    TabPlayerBots = 2,
    TabWorld = 3,
    TabPatches = 4,
    TabDatabase = 5,
    TabBackups = 6,
    TabSettings = 7,
    TabLogs = 8,
};
inline constexpr int kTabCount = 9;

// The start word of --tab ("logs", "accounts" …), compared byte for byte;
// anything else, or none, opens the home tab.
MainTab tab_from_start_word(std::optional<std::string_view> word);
std::string_view tab_caption(MainTab tab);

// What every page shares: the way to the orchestrator, the installation, the
// settings copies of the settings pages, the tab, the confirmation, the desktop's
// pickers and openers, and the close sequence. A page draws from this and its
// own state only.
struct LauncherShell {
    LauncherShell() = default;
    // A page's confirmation acts on that page's state, which lives beside the
    // shell in the application object: the object stays where it was built.
    LauncherShell(const LauncherShell&) = delete;
    LauncherShell& operator=(const LauncherShell&) = delete;

    // The window's thread, which builds the object and alone draws its frames.
    shared::ThreadCheck thread{shared::ThreadRole::Window};
    orchestrator::CommandSender command_sender;
    std::filesystem::path install_root;
    settings::Settings settings_copy;
    // The orchestrator's settings as loaded at start or last published: what
    // differs from them in settings_copy are the player's unsaved edits.
    settings::Settings settings_saved;
    std::uint64_t settings_revision_seen = 0;  // of the orchestrator's published settings
    std::uint64_t settings_saves_seen = 0;     // save outcomes shown in settings_notice
    std::optional<Notice> settings_notice;     // the last save's outcome, on the page that saved
    // The phase it came in: a change of phase (a stop, a start) makes it stale.
    orchestrator::Phase settings_notice_phase = orchestrator::Phase::Installed;
    MainTab settings_saved_from = MainTab::TabSettings;
    std::optional<PendingConfirm> pending_confirm;
    // The picker the player has open (one at a time) with what its answer is
    // for, the folder openings whose opener still runs, and the last failure of
    // either.
    std::optional<OpenPicker> open_picker;
    std::vector<PendingOpening> folder_openings;
    std::optional<Notice> desktop_notice;
    std::optional<std::chrono::steady_clock::time_point> close_deadline;
    orchestrator::StatusReader shared_status;
    bool closing = false;  // a close became StopServer; never cleared
    bool report_window_open = false;
    // How high the header and the tabs are: the floating windows stay below.
    float header_height = 0.0f;
    std::uint64_t report_revision_seen = 0;  // of the orchestrator's reports
    MainTab current_tab = MainTab::TabHome;
};

// Sends one command; false when the orchestrator is gone (the command is dropped).
// As an action of its page, it ends the window's own notices there.
bool send_command(LauncherShell& shell, orchestrator::Command command);

// The action of a confirmation that sends one command and changes nothing else.
inline auto send_on_confirm(orchestrator::Command command) {
    return [command = std::move(command)](LauncherShell& shell) mutable { send_command(shell, std::move(command)); };
}

// A notice's colour: green for what was done, amber for a refusal, red for a failure.
Rgb notice_colour(NoticeKind kind);
// The orchestrator's notice when it belongs to this page, on a line of its own
// that stays (empty) while there is none: a notice coming or going moves
// nothing below it.
void draw_page_notice(const orchestrator::SharedStatus& status, NoticePage page);

// The three panels' contents.
void top_panel_contents(MainTab& current_tab);
// `message_on_page`: the page shows the message whole (Accueil, a failure's
// error): the status bar keeps it to one line, cut with "…", so that the page
// keeps the room to show it.
void bottom_panel_contents(orchestrator::Phase phase, std::string_view word, std::string_view message, float progress,
                           bool closing, bool message_on_page = false);
void draw_header();
void draw_tab_bar(MainTab& current_tab);
// `word`: the status word (orchestrator::status_word).
void draw_status_bar(orchestrator::Phase phase, std::string_view word, std::string_view message, bool closing,
                     bool message_on_page = false);

// The status word's colour.
Rgb phase_colour(orchestrator::Phase phase);
inline constexpr std::string_view kClosingText = "Fermeture : arrêt des services en cours…";
// Why a control that needs the database may not act.
using orchestrator::kDatabaseDown;

}  // namespace qro::ui
