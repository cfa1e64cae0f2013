#pragma once
// Placing widgets on a page: vertical space and separators, wrapping rows,
// group frames, the scroll areas, the animated progress bar and the look of
// a floating window.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "ui/controls.h"

namespace qro::ui {

// Vertical space between blocks (4, 6, 8 or 12 points).
void vertical_space(float points);
// A horizontal separator with spacing 6 around it.
void separator();
// A vertical line in a row, with spacing 6 on each side.
void vertical_separator();

// Places items left to right and starts a new line when the next one does not
// fit in the width left. Call next() with the item's width before each item.
class WrapRow {
public:
    WrapRow() = default;
    void next(float width);

private:
    bool first_ = true;
};
// Shortcuts for the usual items of a wrapping row.
bool wrap_button(WrapRow& row, std::string_view caption, const ButtonOptions& options = {});

// A frame around a group of widgets, with an inner margin and the border colour.
class GroupFrame {
public:
    explicit GroupFrame(float margin = 6.0f);
    ~GroupFrame();
    GroupFrame(const GroupFrame&) = delete;
    GroupFrame& operator=(const GroupFrame&) = delete;

private:
    ImVec2 origin_;
    float margin_;
};

// The height from the cursor to the bottom of the area's view as if the area
// were not scrolled: what "the rest of the space" is, whatever the scroll.
float room_below();

// The item just drawn is brought into view the first time it shows `what`
// (a new notice): an answer lands where the player is, even in a small window.
// None: nothing shows there now, so that the same text coming again is new.
void scroll_to_once(std::optional<std::string_view> what);

// A page in a vertical scroll area filling the rest of the space: a page taller
// than the window scrolls as a whole.
class PageScroll {
public:
    explicit PageScroll(std::string_view id);
    ~PageScroll();
    PageScroll(const PageScroll&) = delete;
    PageScroll& operator=(const PageScroll&) = delete;
};

// A vertical scroll area at most `max_height` high that shrinks to its content
// (measured in the previous frame). Draw the content while it lives.
class BoundedScroll {
public:
    BoundedScroll(std::string_view id, float max_height);
    ~BoundedScroll();
    BoundedScroll(const BoundedScroll&) = delete;
    BoundedScroll& operator=(const BoundedScroll&) = delete;

private:
    ImGuiStorage* storage_ = nullptr;
    ImGuiID key_ = 0;
};

// A scroll area filling the rest of the space, but at least `min_height` high
// (the page around it then scrolls). With `stick_to_bottom` it shows the end of
// its content, follows what is added while its view is at the end, stops
// following when scrolled up and follows again back at the end.
class FillScroll {
public:
    explicit FillScroll(std::string_view id, float min_height, bool stick_to_bottom = false);
    ~FillScroll();
    FillScroll(const FillScroll&) = delete;
    FillScroll& operator=(const FillScroll&) = delete;

private:
    bool stick_;
    bool was_at_end_ = true;
};

// A progress bar over the whole width, no text, with a sheen that moves a
// step every kProgressFrameSeconds (the window is redrawn that often), across
// the bar in kProgressSteps steps.
void progress_bar(float fraction);
inline constexpr double kProgressFrameSeconds = 0.5;
inline constexpr double kProgressSteps = 10.0;

// The theme's look of a floating window (fill, margin, border, rounding) for a
// window opened from within a panel, whose own look would carry over. Lives
// from before its ImGui::Begin to after its ImGui::End.
class FloatingWindowLook {
public:
    FloatingWindowLook();
    ~FloatingWindowLook();
    FloatingWindowLook(const FloatingWindowLook&) = delete;
    FloatingWindowLook& operator=(const FloatingWindowLook&) = delete;
};

}  // namespace qro::ui
