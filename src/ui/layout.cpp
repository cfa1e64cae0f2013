/*
 * Places ImGui widgets on a page: fixed gaps and separators, a row that wraps its items, a
 * bordered group, three child scroll areas, a progress bar with a moving band and a pushed window
 * style. The classes open an ImGui scope in their constructor and close it in their destructor, so
 * they nest like blocks and end in reverse order within the frame that made them. BoundedScroll
 * and scroll_to_once keep values between frames in the current window's ImGuiStorage, under keys
 * taken from the ID stack.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/imgui_internals.h"
#include "ui/style.h"

namespace qro::ui {

void vertical_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void separator() {
    // The previous item has already moved the cursor down by ItemSpacing.y, so only the rest is
    // added: with a spacing of 4, these 2 points make a 6-point gap, and a spacing above 6 moves
    // the cursor up.
    vertical_space(6.0f - ImGui::GetStyle().ItemSpacing.y);
    ImGui::Separator();
    vertical_space(6.0f - ImGui::GetStyle().ItemSpacing.y);
}

void vertical_separator() {
    ImGui::SameLine(0.0f, 6.0f);
    vertical_line();
    ImGui::SameLine(0.0f, 6.0f);
}

// The first item stays where the cursor is. A later one joins the line only if it ends within the
// region: after an item ending at x 300 with spacing 8, a 100-wide item stays on that line only
// when the right edge is at 408 or more, and otherwise the cursor keeps the new line ImGui already
// began.
void WrapRow::next(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    // The cursor is at the start of the next line: the row ends where its space ends.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (after + width <= right) ImGui::SameLine();
}

bool wrap_button(WrapRow& row, std::string_view caption, const ButtonOptions& options) {
    row.next(button_width(caption, options));
    return button(caption, options);
}

GroupFrame::GroupFrame(float margin) : origin_(ImGui::GetCursorScreenPos()), margin_(margin) {
    ImGui::SetCursorScreenPos(ImVec2(origin_.x + margin, origin_.y + margin));
    ImGui::BeginGroup();
    // Wrapped texts stay inside the frame.
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - margin);
}

GroupFrame::~GroupFrame() {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 inner = ImGui::GetItemRectMax();
    const ImVec2 end(inner.x + margin_, inner.y + margin_);
    ImGui::GetWindowDrawList()->AddRect(origin_, end, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    // Going back to the corner and placing a dummy of the frame's full size makes the layout move
    // past the border and margin, not just past the inner group.
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy(ImVec2(end.x - origin_.x, end.y - origin_.y));
}

float room_below() { return ImGui::GetContentRegionAvail().y - ImGui::GetScrollY(); }

// ImGui reads a child height of 0 as the remaining space and a negative one as that space minus
// the amount, so the height is kept at 1 or more.
PageScroll::PageScroll(std::string_view id) {
    const std::string name(id);
    // The page's controls stay in one keyboard order with the panel's.
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(1.0f, room_below())), false, ImGuiWindowFlags_NavFlattened);
}

PageScroll::~PageScroll() { ImGui::EndChild(); }

// One key per ID scope holds a hash of the text last scrolled to, so a text moves the view once
// and is then left alone while it stays; clearing the key lets the same text scroll again.
void scroll_to_once(std::optional<std::string_view> what) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##scroll-to-once");
    if (!what) {
        storage->SetInt(key, 0);
        return;
    }
    // Never 0, the value of "nothing shown".
    const int seen = static_cast<int>(hash_text(*what, 0) | 1u);
    if (storage->GetInt(key, 0) == seen) return;
    storage->SetInt(key, seen);
    const ScreenRect view = window_clip_rect();
    if (ImGui::GetItemRectMin().y >= view.min.y && ImGui::GetItemRectMax().y <= view.max.y) return;
    ImGui::SetScrollHereY(1.0f);
}

BoundedScroll::BoundedScroll(std::string_view id, float max_height) {
    const std::string name(id);
    storage_ = ImGui::GetStateStorage();
    const ImGuiID child = ImGui::GetID(name.c_str());
    key_ = hash_text("bounded-scroll-height", child);
    const float measured = storage_->GetFloat(key_, -1.0f);
    // A negative stored value means no earlier frame measured this area, so the first frame uses
    // max_height; later frames use the last measured content height, clamped to 1..max_height,
    // which needs max_height of at least 1.
    const float height = measured < 0.0f ? max_height : std::clamp(measured, 1.0f, max_height);
    ImGui::BeginChild(child, ImVec2(0.0f, height), false, 0);
}

BoundedScroll::~BoundedScroll() {
    // The trailing spacing of the last item is taken off so the area fits its content exactly next
    // frame.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    storage_->SetFloat(key_, std::max(content, 1.0f));
    ImGui::EndChild();
}

FillScroll::FillScroll(std::string_view id, float min_height, bool stick_to_bottom) : stick_(stick_to_bottom) {
    const std::string name(id);
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(room_below(), min_height)), false,
                      ImGuiWindowFlags_NavFlattened);
    // The scroll read here is the previous frame's, so it tells whether the view was at the end
    // before new content arrived; one pixel of slack absorbs rounding.
    if (stick_) was_at_end_ = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
}

FillScroll::~FillScroll() {
    if (stick_ && was_at_end_) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

void progress_bar(float fraction) {
    if (!(fraction >= 0.0f)) fraction = 0.0f;  // NaN too
    fraction = std::min(fraction, 1.0f);
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0.0f), "");
    // A light band sweeping over the filled part tells that work goes on. It
    // moves a step twice a second, as often as the window is redrawn anyway:
    // each frame redraws the whole window, and the work it tells of may last hours.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float filled = (max.x - min.x) * fraction;
    if (filled > 2.0f) {
        const float band = std::min(80.0f, filled);
        // Time is cut into half-second steps and the phase runs 0 to 0.9 over ten steps: with 200
        // pixels filled, an 80-pixel band and phase 0.5, x is min.x - 80 + 280 × 0.5 = min.x + 60.
        const double steps = std::floor(ImGui::GetTime() / kProgressFrameSeconds);
        const float phase = static_cast<float>(std::fmod(steps, kProgressSteps) / kProgressSteps);
        const float x = min.x - band + (filled + band) * phase;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(min, ImVec2(min.x + filled, max.y), true);
        const ImU32 clear = IM_COL32(255, 255, 255, 0);
        const ImU32 light = IM_COL32(255, 255, 255, 60);
        draw->AddRectFilledMultiColor(ImVec2(x, min.y), ImVec2(x + band / 2, max.y), clear, light, light, clear);
        draw->AddRectFilledMultiColor(ImVec2(x + band / 2, min.y), ImVec2(x + band, max.y), light, clear, clear, light);
        draw->PopClipRect();
    }
    if (FrameContext* context = frame_context()) context->request_repaint_after(kProgressFrameSeconds);
    trace_item(WidgetKind::ProgressBar, {}, {}, false, fraction);
}

// The values come from a fresh style passed through apply_window_style, not the current one; the
// destructor pops three variables and one colour, so both counts must change together.
FloatingWindowLook::FloatingWindowLook() {
    ImGuiStyle theme;
    apply_window_style(theme);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme.Colors[ImGuiCol_WindowBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, theme.WindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, theme.WindowBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.WindowRounding);
}

FloatingWindowLook::~FloatingWindowLook() {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

}  // namespace qro::ui
