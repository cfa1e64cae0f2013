#pragma once
// What the window needs of Dear ImGui beyond its public interface, in one
// place: the keyboard-navigation patch (Tab through every control, Enter on
// buttons), the state of the item just drawn, table columns and active ids.
// Written for ImGui 1.86 (Debian's libimgui-dev); imgui_internal.h changes
// between versions, so these are the only functions that include it.

#include <string_view>

#include <imgui.h>

namespace qro::ui {

// ---- keyboard navigation ----

// At the start of a frame: a Tab press shows which control has the keyboard.
// Buttons, selectables and check boxes are Tab stops, like text fields and
// sliders (combo boxes are reached with the arrows); Enter presses the button
// or selectable that has the keyboard, as Space does.
void begin_keyboard_frame();

// Makes the item drawn while it lives a Tab stop: the toolkit tabs only through
// items that take text, unless they say they may be tabbed to.
class TabStop {
public:
    TabStop();
    ~TabStop();
    TabStop(const TabStop&) = delete;
    TabStop& operator=(const TabStop&) = delete;
};

// The item just drawn has the keyboard, its frame shown, and nothing is being
// edited: the toolkit presses buttons with Space only, this lets Enter do it too.
bool last_item_has_keyboard();

// A table that scrolls draws in a window of its own, which the toolkit's Tab
// keeps out of the page's keyboard order: the current table's controls join
// it, as those of the page's own scroll areas do.
void join_keyboard_order();

// The current window takes the keyboard when no window has it.
void focus_window_if_none();

// The item just drawn gets the keyboard, shown, when no item has it: Enter,
// Space and Escape act at once, with no Tab first.
void give_keyboard_if_none();

// ---- the item just drawn and the current window ----

bool last_item_disabled();
// The item just drawn counts as hovered because it has the keyboard (the
// toolkit then takes the keyboard's place for the mouse's), not by the mouse.
bool hovered_by_keyboard();
// The toolkit's id of the item just drawn.
ImGuiID last_item_id();
// The current window skips its items (scrolled out of view: nothing is laid out).
bool window_skips_items();

struct ScreenRect {
    ImVec2 min, max;
};
// The part of the screen the current window draws on.
ScreenRect window_clip_rect();
// The width a text drawn at `pos` wraps at: up to the right edge of the view.
float wrap_width_at(ImVec2 pos);
// The width a text drawn at the cursor wraps at: up to the wrap position set
// (a group frame's), else up to the right edge of the view.
float wrap_width_here();
// The lowest point the current window's content reached.
float content_bottom();
// A vertical line in the row, between the items before and after it.
void vertical_line();

// ---- ids ----

// The id of a text within the id `seed` (for keys of the state storage).
ImGuiID hash_text(std::string_view text, ImGuiID seed);
// The item with the keyboard or the mouse held on it (a field being edited), or 0.
ImGuiID active_id();
// Some item was active in the previous frame.
bool was_active_in_previous_frame();
// The active item lets go (a field being edited stops).
void clear_active_id();

// ---- the columns of the current table ----

// Where the cells of `column` begin on the screen.
float column_work_min_x(int column);
// The column fits its header up to `x` at least.
void fit_column_header(int column, float x);
// A column dragged narrower than `min_width` comes back to it.
void keep_column_min_width(int column, float min_width);

}  // namespace qro::ui
