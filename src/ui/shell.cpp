// The header with the logo and the title, the tab bar, and the status bar with
// its coloured word, message and progress bar.

#include "ui/app.h"
#include "ui/embedded.h"

namespace qro::ui {

using orchestrator::Phase;

namespace {
constexpr float LOGO_SIDE = 56.0f;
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
    image(LOGO_URI, ImVec2(LOGO_SIDE, LOGO_SIDE));
    ImGui::SameLine(0.0f, 8.0f + ImGui::GetStyle().ItemSpacing.x);
    // The title is centred on the logo's height.
    const float title_height = font(Font::Strong26)->FontSize;
    const float title_top = row_top + (LOGO_SIDE - title_height) * 0.5f;
    ImGui::SetCursorPosY(title_top);
    label("QUILLMERE RIZAVAD ", {.font = Font::Strong26, .colour = GOLD, .wrap = false});
    ImGui::SameLine();
    ImGui::SetCursorPosY(title_top);
    label("ORVANE", {.font = Font::Strong26, .colour = GREEN, .wrap = false});
    ImGui::SetCursorPosY(row_top + LOGO_SIDE + ImGui::GetStyle().ItemSpacing.y);
}

void draw_tab_bar(MainTab& current_tab) {
    WrapRow row;
    for (int i = 0; i < TAB_COUNT; ++i) {
        const MainTab tab = static_cast<MainTab>(i);
        const std::string_view caption = tab_caption(tab);
        const SelectableOptions look{.padded = true};
        row.next(selectable_width(caption, look));
        const bool selected = current_tab == tab;
        if (selectable(caption, selected, look) && !selected) current_tab = tab;
    }
}

Rgb phase_colour(Phase phase) {
    switch (phase) {
    case Phase::Ready:
    case Phase::GameRunning: return GREEN;
    case Phase::NotInstalled:
    case Phase::Installed:
    case Phase::InError: return STATUS_RED;
    default: return AMBER;
    }
}

void bottom_panel_contents(Phase phase, std::string_view message, float progress, bool closing) {
    vertical_space(4.0f);
    draw_status_bar(phase, message, closing);
    if (orchestrator::is_busy_phase(phase)) progress_bar(progress);
    vertical_space(4.0f);
}

void draw_status_bar(Phase phase, std::string_view message, bool closing) {
    label(orchestrator::status_word(phase), {.font = Font::Strong, .colour = phase_colour(phase), .wrap = false});
    vertical_separator();
    const std::string_view text = closing ? CLOSING_TEXT : message;
    if (text.empty())
        ImGui::NewLine();
    else
        label(text);
}

}  // namespace qro::ui
