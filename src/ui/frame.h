#pragma once
// The frame contract between the window runner and the frame it draws, and the
// trace of what the widgets drew: each widget of ui/controls.h, ui/layout.h,
// ui/tables/ and ui/explorer/explorer_widgets.h notes itself in the frame's
// WidgetTrace when one is installed (tests find widgets by their caption there).

#include <limits>
#include <optional>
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
    bool escape_taken = false;  // this frame's Escape has done its work (take_escape)

    void request_repaint_after(double seconds) {
        if (seconds < repaint_after) repaint_after = seconds;
    }
};

// The frame context of the current ImGui context (kept in ImGuiIO::UserData).
void set_frame_context(FrameContext* context);
// The frame context set, or null (no ImGui context, or none set).
FrameContext* frame_context();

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

// The trace of the current frame, or null (none installed).
WidgetTrace* frame_trace();

// Notes the item just drawn in the trace, if any.
void trace_item(WidgetKind kind, std::string_view text, std::string_view id_label = {}, bool value = false,
                double number = 0, std::optional<Rgb> colour = std::nullopt, Font style = Font::Body);

// Notes the window being drawn (a floating window's title) in the trace.
void trace_window(std::string_view title);

// The caption an ImGui label shows: everything before "##".
std::string_view visible_part(std::string_view label);

}  // namespace qro::ui
