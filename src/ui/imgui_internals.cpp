// Written for Dear ImGui 1.86, the version of Debian's libimgui-dev that the
// window is built with (imgui.h: IMGUI_VERSION "1.86"). imgui_internal.h is
// not a stable interface: the fields and flags used here (LastItemData,
// NavTabbingDir, ImGuiItemFlags_Inputable, the table columns' widths) are
// renamed or reworked in later versions. Check each function against the new
// header before building with another version.
#include "ui/imgui_internals.h"

#include <algorithm>

#include <imgui_internal.h>

static_assert(IMGUI_VERSION_NUM == 18600, "ui/imgui_internals.cpp is written for ImGui 1.86");

namespace qro::ui {

// ---- keyboard navigation ----

void begin_keyboard_frame() {
    ImGuiContext& g = *GImGui;
    if (!(g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) ||
        !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), false) || !g.NavMoveSubmitted ||
        !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing))
        return;
    // This toolkit version starts Tab over from the first control unless a
    // text field is being edited: it goes on from the control that has the keyboard.
    if (g.NavTabbingDir == 0 && g.NavId != 0) g.NavTabbingDir = +1;
    // Tab, like the arrows, shows which control has the keyboard, so that
    // Space and Enter act on it.
    g.NavDisableHighlight = false;
}

TabStop::TabStop() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }

TabStop::~TabStop() { ImGui::PopItemFlag(); }

bool last_item_has_keyboard() {
    const ImGuiContext& g = *GImGui;
    return g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight && g.ActiveId == 0;
}

void join_keyboard_order() {
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (!table || table->InnerWindow == table->OuterWindow) return;
    table->InnerWindow->Flags |= ImGuiWindowFlags_NavFlattened;
    table->InnerWindow->RootWindowForNav = table->OuterWindow->RootWindowForNav;
}

void focus_window_if_none() {
    if (!GImGui->NavWindow) ImGui::FocusWindow(ImGui::GetCurrentWindow());
}

void give_keyboard_if_none() {
    ImGuiContext& g = *GImGui;
    if (g.NavId != 0 || g.LastItemData.ID == 0) return;
    ImGui::FocusWindow(g.CurrentWindow);
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavDisableHighlight = false;
}

// ---- the item just drawn and the current window ----

bool last_item_disabled() { return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0; }

bool hovered_by_keyboard() {
    const ImGuiContext& g = *GImGui;
    return g.NavDisableMouseHover && !g.NavDisableHighlight && g.NavId == g.LastItemData.ID;
}

ImGuiID last_item_id() { return GImGui->LastItemData.ID; }

bool window_skips_items() { return GImGui->CurrentWindow->SkipItems; }

ScreenRect window_clip_rect() {
    const ImRect clip = GImGui->CurrentWindow->ClipRect;
    return {clip.Min, clip.Max};
}

float wrap_width_here() {
    const ImGuiWindow* window = GImGui->CurrentWindow;
    return ImGui::CalcWrapWidthForPos(window->DC.CursorPos, std::max(window->DC.TextWrapPos, 0.0f));
}

float wrap_width_at(ImVec2 pos) { return ImGui::CalcWrapWidthForPos(pos, 0.0f); }

float content_bottom() { return ImGui::GetCurrentWindow()->DC.CursorMaxPos.y; }

void vertical_line() { ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical); }

// ---- ids ----

ImGuiID hash_text(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

ImGuiID active_id() { return ImGui::GetActiveID(); }

bool was_active_in_previous_frame() { return GImGui->ActiveIdPreviousFrame != 0; }

void clear_active_id() { ImGui::ClearActiveID(); }

// ---- the columns of the current table ----

float column_work_min_x(int column) { return ImGui::GetCurrentTable()->Columns[column].WorkMinX; }

void fit_column_header(int column, float x) {
    ImGuiTableColumn& c = ImGui::GetCurrentTable()->Columns[column];
    c.ContentMaxXHeadersIdeal = std::max(c.ContentMaxXHeadersIdeal, x);
}

void keep_column_min_width(int column, float min_width) {
    ImGuiTableColumn& c = ImGui::GetCurrentTable()->Columns[column];
    if (c.WidthRequest > 0.0f && c.WidthRequest < min_width) c.WidthRequest = min_width;
}

}  // namespace qro::ui
