#include "ui/logs_page.h"

#include "ui/app.h"
#include "ui/pages.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {
constexpr float CONSOLE_FIELD_WIDTH = 400.0f;
// Five log lines or more, however small the window.
constexpr float LOG_AREA_MIN_HEIGHT = 150.0f;
}

void draw_console_input(LauncherApp& app, const SharedStatus& status) {
    ImGui::AlignTextToFramePadding();
    label("Commande console mangosd", {.wrap = false});
    ImGui::SameLine();
    const TextFieldEvents field = text_field("##console_input", app.console_input, {.width = CONSOLE_FIELD_WIDTH});
    ImGui::SameLine();
    const bool clicked = button("Envoyer", {.enabled = status.world_ok});
    // Enter submits even with the world server down: the orchestrator logs its refusal.
    if (!clicked && !field.entered) return;
    const std::string_view line = util::trim(app.console_input);
    if (line.empty()) return;
    send_command(app, Command{Command::ConsoleCommand{std::string(line)}});
    app.console_input.clear();
}

void draw_log_lines(const SharedStatus& status) {
    for (const std::string& line : status.log) mono(line);
}

void draw_logs_page(LauncherApp& app, const SharedStatus& status) {
    heading("Journal du launcher et console du serveur");
    draw_console_input(app, status);
    FillScroll scroll("##log", LOG_AREA_MIN_HEIGHT, /*stick_to_bottom=*/true);
    draw_log_lines(status);
}

}  // namespace qro::ui
