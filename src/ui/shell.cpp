// What the pages share: the tabs, sending a command, the page notices; the
// header with the logo and the title, the tab bar, and the status bar with its
// coloured word, message and progress bar.

#include "ui/shell.h"

#include <algorithm>

#include "orchestrator/command_rules.h"
#include "ui/controls.h"
#include "ui/embedded.h"
#include "ui/layout.h"
#include "ui/start_words.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

// The side of the square logo. draw_header also uses it to centre the title and to place the row
// below.
constexpr float kLogoSide = 56.0f;

struct TabEntry {
    MainTab tab;
    std::string_view word;
    std::string_view caption;
};

// Home has no start word, and each other tab takes the start word at its position, kStartWords[0]
// through [7].
constexpr TabEntry kTabs[kTabCount] = {
    {MainTab::TabHome, "", "Accueil"},
    {MainTab::TabAccounts, kStartWords[0], "Comptes"},
    {MainTab::TabPlayerBots, kStartWords[1], "PlayerBots"},
    {MainTab::TabWorld, kStartWords[2], "Monde"},
    {MainTab::TabPatches, kStartWords[3], "Patchs"},
    {MainTab::TabDatabase, kStartWords[4], "Base de données"},
    {MainTab::TabBackups, kStartWords[5], "Sauvegardes"},
    {MainTab::TabSettings, kStartWords[6], "Paramètres"},
    {MainTab::TabLogs, kStartWords[7], "Journaux"},
};
// A tab added without a word, or a word without a tab, stops the build.
static_assert(kStartWords.size() == kTabCount - 1, "a word for each tab but the home tab");

}  // namespace

// An absent or empty word, or one that matches no entry, opens Accueil. Otherwise the first entry
// with an equal word decides.
MainTab tab_from_start_word(std::optional<std::string_view> word) {
    if (!word || word->empty()) return MainTab::TabHome;
    for (const TabEntry& entry : kTabs)
        if (entry.word == *word) return entry.tab;
    return MainTab::TabHome;
}

std::string_view tab_caption(MainTab tab) {
    for (const TabEntry& entry : kTabs)
        if (entry.tab == tab) return entry.caption;
    // A tab missing from kTabs gets an empty caption.
    return "";
}

namespace {

// The page whose actions answer in the orchestrator's notice there.
std::optional<NoticePage> notice_page_of(MainTab tab) {
    switch (tab) {
    case MainTab::TabSettings: return NoticePage::Settings;
    case MainTab::TabPlayerBots: return NoticePage::PlayerBots;
    default: return std::nullopt;
    }
}

}  // namespace

bool send_command(LauncherShell& shell, Command command) {
    // Before sending, notices this command supersedes are cleared: the desktop notice of the same
    // page, and the save outcome when the command answers on the page that saved.
    const std::optional<NoticePage> page = notice_page(command);
    if (shell.desktop_notice && page == shell.desktop_notice->page) shell.desktop_notice.reset();
    // A newer action on the page that saved: its answer is the newer outcome.
    if (shell.settings_notice && page && page == notice_page_of(shell.settings_saved_from))
        shell.settings_notice.reset();
    // True only when the sender's result holds a value.
    return shell.command_sender.send(std::move(command)).has_value();
}

Rgb notice_colour(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Done: return kGreen;
    case NoticeKind::Refused: return kAmber;
    case NoticeKind::Failed: return kErrorRed;
    }
    // Reached only for a value outside the three kinds, which is shown amber.
    return kAmber;
}

// A page with no notice still keeps one empty text line, so the content below does not jump when a
// notice arrives.
void draw_page_notice(const SharedStatus& status, NoticePage page) {
    if (status.notice && status.notice->page == page) {
        label(status.notice->text, {.colour = notice_colour(status.notice->kind)});
        scroll_to_once(status.notice->text);
    } else {
        ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
        scroll_to_once(std::nullopt);
    }
}

void top_panel_contents(MainTab& current_tab) {
    vertical_space(2.0f);
    draw_header();
    vertical_space(4.0f);
    draw_tab_bar(current_tab);
    vertical_space(4.0f);
}

void draw_header() {
    const float row_top = ImGui::GetCursorPosY();
    image(kLogoUri, ImVec2(kLogoSide, kLogoSide));
    // The gap after the logo is 8 pixels plus the style's item spacing.
    ImGui::SameLine(0.0f, 8.0f + ImGui::GetStyle().ItemSpacing.x);
    // The title is centred on the logo's height.
    const float title_height = font(Font::Strong26)->FontSize;
    // With a 26-pixel font beside the 56-pixel logo, the title starts (56 − 26) / 2 = 15 pixels
    // below the row top.
    const float title_top = row_top + (kLogoSide - title_height) * 0.5f;
    ImGui::SetCursorPosY(title_top);
    label("QUILLMERE RIZAVAD ", {.font = Font::Strong26, .colour = kGold, .wrap = false});
    ImGui::SameLine();
    ImGui::SetCursorPosY(title_top);
    label("ORVANE", {.font = Font::Strong26, .colour = kGreen, .wrap = false});
    // The cursor moves to below the logo rather than below the title, so the tab bar starts under
    // the full header row.
    ImGui::SetCursorPosY(row_top + kLogoSide + ImGui::GetStyle().ItemSpacing.y);
}

void draw_tab_bar(MainTab& current_tab) {
    WrapRow row;
    for (int i = 0; i < kTabCount; ++i) {
        const MainTab tab = static_cast<MainTab>(i);
        const std::string_view caption = tab_caption(tab);
        const SelectableOptions look{.padded = true};
        row.next(selectable_width(caption, look));
        const bool selected = current_tab == tab;
        // A click on the tab already shown changes nothing.
        if (selectable(caption, selected, look) && !selected) current_tab = tab;
    }
}

// Ready and GameRunning are green; NotInstalled, Installed and InError are red; every other phase
// is amber.
Rgb phase_colour(Phase phase) {
    switch (phase) {
    case Phase::Ready:
    case Phase::GameRunning: return kGreen;
    case Phase::NotInstalled:
    case Phase::Installed:
    case Phase::InError: return kStatusRed;
    default: return kAmber;
    }
}

void bottom_panel_contents(Phase phase, std::string_view word, std::string_view message, float progress, bool closing,
                           bool message_on_page) {
    vertical_space(4.0f);
    draw_status_bar(phase, word, message, closing, message_on_page);
    // The progress bar appears only in phases that is_busy_phase reports as busy.
    if (orchestrator::is_busy_phase(phase)) progress_bar(progress);
    vertical_space(4.0f);
}

void draw_status_bar(Phase phase, std::string_view word, std::string_view message, bool closing, bool message_on_page) {
    label(word, {.font = Font::Strong, .colour = phase_colour(phase), .wrap = false});
    vertical_separator();
    // While closing, kClosingText replaces any message.
    const std::string_view text = closing ? kClosingText : message;
    // An empty text still takes its line, so the bar keeps its height.
    if (text.empty()) ImGui::NewLine();
    else if (message_on_page && !closing)
        label(text, {.wrap = false, .cut_at = std::max(1.0f, ImGui::GetContentRegionAvail().x)});
    else label(text);
}

}  // namespace qro::ui
