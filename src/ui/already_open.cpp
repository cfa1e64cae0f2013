/*
 * Builds and draws the window a second launcher shows when this installation is already open: one
 * full-screen panel with a message, the installation's path and a close button. Its state is only
 * the path and an optional deadline. Each frame checks the deadline, draws the contents, and
 * raises the close request on the button, on Escape or when the deadline passes.
 */
#include "ui/already_open.h"

#include "platform/utf8.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/style.h"

namespace qro::ui {

AlreadyOpenWindow new_already_open_window(std::filesystem::path install_root,
                                          std::optional<std::uint64_t> close_after_seconds) {
    apply_window_style(ImGui::GetStyle());
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    AlreadyOpenWindow window{std::move(install_root), std::nullopt};
    if (close_after_seconds)
        window.close_deadline = deadline_after(std::chrono::steady_clock::now(), *close_after_seconds);
    return window;
}

void draw_already_open_window(AlreadyOpenWindow& window, FrameContext& context) {
    begin_keyboard_frame();
    if (window.close_deadline) {
        // Repaints at least every half second, so the deadline is checked while the user does
        // nothing.
        context.request_repaint_after(0.5);
        if (std::chrono::steady_clock::now() >= *window.close_deadline) context.ask_close = true;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(context.screen_size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(20, 16, 12, 255));
    ImGui::Begin("##already_open", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    strong(kAlreadyOpenText, kGold);
    small_text(platform::shown_path(window.install_root));
    vertical_space(6.0f);
    label("Revenez à la fenêtre déjà ouverte : elle est peut-être réduite dans la barre des tâches.");
    vertical_space(12.0f);
    if (button("Fermer", {.min_size = {120.0f, 0.0f}})) context.ask_close = true;
    // Its one button has the keyboard from the start: Enter or Space closes,
    // as Escape does.
    give_keyboard_if_none();
    if (key_pressed(ImGuiKey_Escape)) context.ask_close = true;
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // A raised close asks for an immediate repaint, so the runner acts on it without waiting for
    // the half-second timer.
    if (context.ask_close) context.request_repaint_after(0.0);
}

}  // namespace qro::ui
