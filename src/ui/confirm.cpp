#include "ui/confirm.h"

#include <cfloat>

#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/layout.h"
#include "ui/shell.h"

namespace qro::ui {

namespace {

void draw_confirm_buttons(ConfirmResult& result) {
    if (button("Confirmer", {.font = Font::Strong})) result = ConfirmResult::Confirm;
    ImGui::SameLine();
    if (button("Annuler")) result = ConfirmResult::Cancel;
}

// The window's body and its two buttons.
void draw_confirm_body(std::string_view detail, std::string_view message, ConfirmResult& result) {
    label(message);
    strong(detail);
    vertical_space(8.0f);
    draw_confirm_buttons(result);
}

}  // namespace

void show_confirm_window(LauncherShell& shell) {
    if (!shell.pending_confirm) return;
    ConfirmResult result = ConfirmResult::None;
    const PendingConfirm& shown = *shell.pending_confirm;
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The window is as wide as a readable message, and as high as its content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(420.0f, 0.0f), ImVec2(420.0f, FLT_MAX));
    // One window id for every confirmation, so that a new confirmation replaces the old one in place.
    const std::string title = shown.title + "###confirmation";
    if (ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
        trace_window(shown.title);
        draw_confirm_body(shown.detail, shown.message, result);
        // Escape is "Annuler", Enter "Confirmer" (or the button that has the
        // keyboard); never the key press that asked for the window, nor one
        // meant for a text field being edited.
        if (result == ConfirmResult::None && !ImGui::IsWindowAppearing() && !ImGui::IsAnyItemActive()) {
            if (key_pressed(ImGuiKey_Escape)) {
                take_escape();
                result = ConfirmResult::Cancel;
            } else if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))
                result = ConfirmResult::Confirm;
        }
    }
    ImGui::End();
    if (result == ConfirmResult::None) return;
    PendingConfirm confirm = std::move(*shell.pending_confirm);
    shell.pending_confirm.reset();
    if (result == ConfirmResult::Confirm && confirm.on_confirm) confirm.on_confirm(shell);
}

}  // namespace qro::ui
