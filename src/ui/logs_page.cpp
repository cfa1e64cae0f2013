#include "ui/logs_page.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

constexpr float kConsoleFieldWidth = 400.0f;
// Five log lines or more, however small the window.
constexpr float kLogAreaMinHeight = 150.0f;

void draw_console_input(LogsPage& page, LauncherShell& shell, const SharedStatus& status) {
    ImGui::AlignTextToFramePadding();
    label("Commande console mangosd", {.wrap = false});
    ImGui::SameLine();
    // The console reads words separated by spaces: a tab is one too, and the
    // line then reads (and is masked in the log) as the player meant it. The
    // Tab key types it too: were it to move on to "Envoyer", the next space
    // would send the half-typed line.
    const TextFieldEvents field =
        text_field("##console_input", page.console_input, {.width = kConsoleFieldWidth, .tabs_as_spaces = true});
    ImGui::SameLine();
    const bool clicked = button(
        "Envoyer",
        {.enabled = status.world_ok,
         .hover_disabled = "Le serveur de jeu doit être opérationnel pour recevoir une commande de la console."});
    // Enter submits even with the world server down: the orchestrator logs its refusal.
    if (!clicked && !field.entered) return;
    const std::string_view line = util::trim(page.console_input);
    if (line.empty()) return;
    send_command(shell, Command{Command::ConsoleCommand{std::string(line)}});
    page.console_input.clear();
}

// The widest glyph of the font but the tab's (four spaces), missing glyphs included.
float widest_advance(const ImFont& font) {
    float widest = font.FallbackAdvanceX;
    for (const ImFontGlyph& glyph : font.Glyphs)
        if (glyph.Codepoint != '\t') widest = std::max(widest, glyph.AdvanceX);
    return widest;
}

// Brings the page's line heights to the log shown: lines that left its front
// are forgotten, new ones measured (one text row when a line cannot be wider
// than the view and holds no tab or line break); a new width measures all again.
void measure_log_lines(LogsPage& page, const SharedStatus& status, float wrap_width) {
    const shared::LogLines& log = status.log;
    if (wrap_width != page.measured_width) {
        page.line_heights.clear();
        page.measured_width = wrap_width;
        page.measured_from = status.log_dropped;
    }
    while (page.measured_from < status.log_dropped && !page.line_heights.empty()) {
        page.line_heights.pop_front();
        ++page.measured_from;
    }
    if (page.measured_from != status.log_dropped || page.line_heights.size() > log.size()) {
        page.line_heights.clear();
        page.measured_from = status.log_dropped;
    }
    const float row = ImGui::GetFontSize();
    const float widest = widest_advance(*ImGui::GetFont());
    for (std::size_t i = page.line_heights.size(); i < log.size(); ++i) {
        const std::string& line = log[i];
        const bool one_row = static_cast<float>(line.size()) * widest <= wrap_width &&
                             line.find('\t') == std::string::npos && line.find('\n') == std::string::npos;
        page.line_heights.push_back(one_row ? row : wrapped_text_height(line, wrap_width));
    }
}

// Only the lines in view are drawn. They wrap at the view's width, so their
// heights differ, and the clipper counts in pixels.
void draw_log_lines(LogsPage& page, const SharedStatus& status) {
    const shared::LogLines& log = status.log;
    ImGui::PushFont(font(Font::Mono));
    measure_log_lines(page, status, wrap_width_at(ImGui::GetCursorScreenPos()));
    ImGui::PopFont();
    std::vector<float> tops;  // of each line below the first one's top, then the end
    tops.reserve(log.size() + 1);
    float end = 0.0f;
    for (const float height : page.line_heights) {
        tops.push_back(end);
        end += height + ImGui::GetStyle().ItemSpacing.y;
    }
    tops.push_back(end);

    const float start = ImGui::GetCursorPosY();
    std::size_t next = 0;  // the first line not drawn yet
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min(std::ceil(end), float(INT_MAX / 2))), 1.0f);
    while (clipper.Step()) {
        // The line that holds the range's first pixel, then those that start before its end.
        const auto after = std::upper_bound(tops.begin(), tops.end() - 1, float(clipper.DisplayStart));
        std::size_t i = std::max(next, static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - tops.begin() - 1, 0)));
        if (i < log.size()) ImGui::SetCursorPosY(start + tops[i]);
        for (; i < log.size() && tops[i] < float(clipper.DisplayEnd); ++i) mono(log[i]);
        next = std::max(next, i);
    }
}

}  // namespace

void draw_logs_page(LogsPage& page, LauncherShell& shell, const SharedStatus& status) {
    heading("Journal du launcher et console du serveur");
    draw_console_input(page, shell, status);
    FillScroll scroll("##log", kLogAreaMinHeight, /*stick_to_bottom=*/true);
    draw_log_lines(page, status);
}

}  // namespace qro::ui
