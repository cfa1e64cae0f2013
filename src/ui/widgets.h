#pragma once
// The widgets every page draws with, over Dear ImGui: labels in the window's
// text styles, buttons that are greyed (never hidden) when they may not act,
// hover texts, text fields on std::string, sliders, wrapping rows, group
// frames, scroll areas, striped grids and tables, the animated progress bar.
//
// Each helper also notes what it drew in the frame's WidgetTrace when one is
// installed (tests find widgets by their caption there).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/style.h"

namespace qro::ui {

class ImageCache;
struct WidgetTrace;

// What the window runner hands to one frame and takes back from it.
struct FrameContext {
    ImVec2 screen_size;            // the whole window area
    ImageCache* images = nullptr;  // the pictures, by name
    bool close_requested = false;  // a close was asked for: title bar, shortcut, or this program earlier
    bool cancel_close = false;     // set by the frame: the window stays open
    bool ask_close = false;        // set by the frame: a close request that the next frame sees
    double repaint_after = std::numeric_limits<double>::infinity();  // seconds until the next frame at the latest
    WidgetTrace* trace = nullptr;                                    // tests: what the widgets drew

    void request_repaint_after(double seconds) {
        if (seconds < repaint_after) repaint_after = seconds;
    }
};

// The frame context of the current ImGui context (kept in ImGuiIO::UserData).
void set_frame_context(FrameContext* context);

// ---- what the widgets drew (tests) ----

enum class WidgetKind {
    Label,
    Button,
    Selectable,
    Checkbox,
    TextField,
    Slider,
    Drag,
    Combo,
    ComboItem,
    ProgressBar,
    Image,
    Window,
    TreeNode
};

struct TraceItem {
    WidgetKind kind = WidgetKind::Label;
    std::string text;      // the caption shown (a window's title; a field's or combo's id)
    std::string id_label;  // the full ImGui label, with its "##" part
    ImVec2 min, max;       // on the screen
    bool enabled = true;
    bool visible = true;     // not clipped away
    bool value = false;      // selected, checked
    double number = 0;       // a slider's, drag's or progress bar's value
    std::string hover_text;  // what hovering shows in the item's present state
    std::string preview;     // a combo box's closed text
    std::optional<Rgb> colour;
    Font font = Font::Body;
    ImGuiID id = 0;             // the toolkit's id of a control (0 for texts)
    ImVec2 clip_min, clip_max;  // the part of the screen it may draw on (its window's view, its cell)
};

// The item lies within the part of the screen it may draw on: nothing of it is
// cut, but for a margin of half the item spacing (selectables reach into it).
bool fully_shown(const TraceItem& item);

struct WidgetTrace {
    std::vector<TraceItem> items;                // this frame's, in drawing order
    std::vector<std::string> hover_texts_shown;  // shown this frame
    void clear() {
        items.clear();
        hover_texts_shown.clear();
    }
};

// At the start of a frame: a Tab press shows which control has the keyboard.
// Buttons, selectables and check boxes are Tab stops, like text fields and
// sliders (combo boxes are reached with the arrows); Enter presses the button
// or selectable that has the keyboard, as Space does.
void begin_keyboard_frame();

// Notes the window being drawn (a floating window's title) in the trace.
void trace_window(std::string_view title);

// ---- texts ----

struct TextOptions {
    Font font = Font::Body;
    std::optional<Rgb> colour{};
    bool wrap = true;  // wraps at the right edge of the area
};
void label(std::string_view text, const TextOptions& options = {});
inline void strong(std::string_view text, std::optional<Rgb> colour = std::nullopt) {
    label(text, {.font = Font::Strong, .colour = colour});
}
inline void small_text(std::string_view text) { label(text, {.font = Font::Small}); }
inline void mono(std::string_view text) { label(text, {.font = Font::Mono}); }
// The width a text takes on one line in a style (for wrapping rows).
float label_width(std::string_view text, Font style = Font::Body);
// The heading that opens a page.
void heading(std::string_view text);

// A path as text for the screen; what cannot be shown becomes U+FFFD.
std::string display_path(const std::filesystem::path& path);

// ---- controls ----

// When a hover text shows: while the item is enabled, while it is disabled, or both.
enum class HoverWhen { Enabled, Disabled, Always };
// Attaches a hover text to the item just drawn.
void hover_text(std::string_view text, HoverWhen when = HoverWhen::Enabled);

struct ButtonOptions {
    bool enabled = true;
    Font font = Font::Body;
    ImVec2 min_size{0, 0};
    std::string_view hover{};           // shown while enabled
    std::string_view hover_disabled{};  // shown while disabled
    bool small = false;                 // a low inner margin (buttons inside table rows)
    std::optional<Rgb> colour{};        // of the caption
};
// True in the frame of the click. The caption may end in "##id" to tell apart
// buttons with the same caption.
bool button(std::string_view caption, const ButtonOptions& options = {});
// The width the button will take, for wrapping rows.
float button_width(std::string_view caption, const ButtonOptions& options = {});

struct SelectableOptions {
    bool enabled = true;
    Font font = Font::Body;
    std::optional<Rgb> colour{};
    bool full_width = false;  // else as wide as its text
    bool padded = false;      // the buttons' inner margin around the text (tabs)
};
bool selectable(std::string_view text, bool selected, const SelectableOptions& options = {});
float selectable_width(std::string_view text, const SelectableOptions& options = {});

bool checkbox(std::string_view caption, bool& value, bool enabled = true);

struct TextFieldOptions {
    float width = 0;  // 0: the toolkit's default width; negative: up to that far from the right edge
    bool password = false;
    bool enabled = true;
    Font font = Font::Body;
    float multiline_height = 0;  // above 0: a multi-line editor of that height
    std::string_view hint{};
    bool code = false;            // multi-line: the Tab key types a tab and keeps the focus
    bool take_focus = false;      // asks for the keyboard focus in this frame
    bool tabs_as_spaces = false;  // a tab typed or pasted becomes a space (else it is dropped)
};
struct TextFieldEvents {
    bool changed = false;  // the text was edited in this frame
    bool entered = false;  // Enter was pressed in the field in this frame
};
// `id` names the field ("##name" for a field without a caption).
TextFieldEvents text_field(std::string_view id, std::string& text, const TextFieldOptions& options = {});

// Sliders over an inclusive range, whole numbers; the value always kept in it.
bool slider_u32(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max, bool enabled = true);
bool slider_u8(std::string_view id, std::uint8_t& value, std::uint8_t min, std::uint8_t max, bool enabled = true);
bool slider_i64(std::string_view id, std::int64_t& value, std::int64_t min, std::int64_t max, bool enabled = true);
// A floating-point slider moving in steps, shown with the given decimals.
bool slider_f64(std::string_view id, double& value, double min, double max, double step, int decimals,
                bool enabled = true);
// A drag value, whole numbers within the range.
bool drag_u32(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max, float speed,
              bool enabled = true);

// A combo box: items go between begin_combo (when it returns true) and end_combo.
bool begin_combo(std::string_view id, std::string_view preview, bool enabled = true);
bool combo_item(std::string_view text, bool selected);
void end_combo();

// The logo and other pictures of the image cache; nothing while not decoded.
void image(std::string_view uri, ImVec2 size);

// A progress bar over the whole width, no text, with a moving sheen.
void progress_bar(float fraction);

// ---- layout ----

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

// A grid of labelled rows: columns sized to their content, the given spacing,
// optionally striped (rows of odd index shaded, the first row being row 0).
struct GridOptions {
    ImVec2 spacing{8.0f, 6.0f};
    bool striped = false;
    // Scrolls both ways within the rest of the space, its first row kept in
    // view: its columns keep the width of their content however narrow the window.
    bool scroll = false;
};
bool begin_grid(std::string_view id, int columns, const GridOptions& options = {});
void end_grid();

// A page table: striped (the first, third, fifth … body rows shaded), a header
// row 22 high with strong captions, scrolling by itself within `height`
// (0: the rest of the space). Rows should share one height for the clipper.
bool begin_page_table(std::string_view id, int columns, float height = 0, ImGuiTableFlags extra_flags = 0);
void end_page_table();
inline constexpr float kTableHeaderHeight = 22.0f;

// One column of a page table: its caption (may be empty) and the width it never
// goes below.
struct PageColumn {
    std::string_view caption;
    float min_width = 0;
};
// A page table whose columns, but the last, fit their content and never go
// below their minimum; the last takes the remaining width. Nothing is resized
// by the player or clipped; the header row stays above the scrolled rows.
bool begin_page_table(std::string_view id, std::span<const PageColumn> columns, float height);
void page_table_header(std::span<const PageColumn> columns);
// The height of a page table of `rows` rows of one height: all of them when
// they fit in the space left, else that space but at least `min_scroll`.
float page_table_height(std::size_t rows, float row_height, float min_scroll = 200.0f);
// The body rows, each `row_height` high; only those in view are drawn.
// `draw_row` fills one row's cells (ImGui::TableSetColumnIndex or TableNextColumn).
void page_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row);
// The row being drawn shows the selection background behind all its cells.
void mark_row_selected();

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

// ---- the database explorer's trees and grids ----

// A collapsing node of a tree, its caption in strong text. `default_open`
// applies the first time the node shows; the toolkit keeps its state after.
struct TreeNodeState {
    bool open = false;
    bool toggled = false;  // its caption was clicked (or toggled from the keyboard) in this frame
};
TreeNodeState tree_node(std::string_view caption, bool default_open);

// A text on one line that answers clicks, over at least `min_size` (so an empty
// cell can be clicked too). Give each one its own place in the id stack.
struct LabelClicks {
    bool clicked = false;
    bool double_clicked = false;
};
LabelClicks clickable_label(std::string_view text, Font style = Font::Body, ImVec2 min_size = {0, 0});

// A side panel on the left whose width the player drags at the line on its
// right edge (the width is kept by the toolkit under `id`). The content drawn
// while it lives goes into the panel, which scrolls vertically and is as high as
// the rest of the space, but at least `min_height`; after it, the cursor stands
// right of the line.
class SidePanel {
public:
    SidePanel(std::string_view id, float default_width, float min_width, float min_height);
    ~SidePanel();
    SidePanel(const SidePanel&) = delete;
    SidePanel& operator=(const SidePanel&) = delete;

private:
    ImGuiStorage* storage_ = nullptr;
    ImGuiID key_ = 0;
    float width_ = 0;
    float min_width_ = 0;
    float height_ = 0;
};

// The rest of the space but at least `min_height` high, without margin or
// background of its own.
class FillArea {
public:
    FillArea(std::string_view id, float min_height);
    ~FillArea();
    FillArea(const FillArea&) = delete;
    FillArea& operator=(const FillArea&) = delete;
};

// A table whose columns the player resizes: striped (the first, third … body
// rows shaded), scrolling both ways by itself within `height` (0: the rest of
// the space), its header row kept in view. At most kMaxTableColumns columns.
struct ResizableColumn {
    float initial_width = 100;
    float min_width = 0;
    bool clip = true;  // texts cut at the column's edge
};
inline constexpr int kMaxTableColumns = 64;
bool begin_resizable_table(std::string_view id, std::span<const ResizableColumn> columns, float height);
// The header row, kTableHeaderHeight high and never shaded.
void resizable_table_header_row();
// The body rows: page_table_rows; the end: end_page_table.

// True once when the key went down in this frame (old-style key index).
bool key_pressed(ImGuiKey key);

}  // namespace qro::ui
