#pragma once
// The controls every page draws with, over Dear ImGui: labels in the window's
// text styles, buttons that are greyed (never hidden) when they may not act,
// hover texts, text fields on std::string, check boxes, sliders, combo boxes
// and pictures. Each notes what it drew in the frame's trace (ui/frame.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/style.h"

namespace qro::ui {

// ---- texts ----

struct TextOptions {
    Font font = Font::Body;
    std::optional<Rgb> colour{};
    bool wrap = true;  // wraps at the right edge of the area, between words only
    // Above 0: on one line at most this wide, a longer text cut with "…" and
    // shown whole on hover.
    float cut_at = 0;
};
void label(std::string_view text, const TextOptions& options = {});
inline void strong(std::string_view text, std::optional<Rgb> colour = std::nullopt) {
    label(text, {.font = Font::Strong, .colour = colour});
}
inline void small_text(std::string_view text) { label(text, {.font = Font::Small}); }
inline void mono(std::string_view text) { label(text, {.font = Font::Mono}); }
// The width a text takes on one line in a style (for wrapping rows).
float label_width(std::string_view text, Font style = Font::Body);
// The text with line breaks where it wraps within `width` in the current
// font: between words only ("2.4.3.8606" and "patch-frFR.MPQ" stay whole), a
// word wider than the whole width where it must.
std::string break_lines(std::string_view text, float width);
// How high the text is once broken so (one text row per line).
float wrapped_text_height(std::string_view text, float width);
// The heading that opens a page.
void heading(std::string_view text);
// The room the label of this text would take here, left empty: a line that
// stays while its text comes and goes, so that nothing below moves.
void label_room(std::string_view text, Font style = Font::Body);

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
    bool whole_row = false;   // in a table: a click anywhere on the row selects it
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
    bool code = false;        // multi-line: the Tab key types a tab and keeps the focus
    bool take_focus = false;  // asks for the keyboard focus in this frame
    // The Tab key, a typed or pasted tab insert a space and the keyboard stays
    // (else a tab is dropped and Tab moves on); Escape leaves the field.
    bool tabs_as_spaces = false;
};
struct TextFieldEvents {
    bool changed = false;  // the text was edited in this frame
    bool entered = false;  // Enter was pressed in the field in this frame
    bool escaped = false;  // Escape left the field in this frame
};
// `id` names the field ("##name" for a field without a caption). Escape leaves
// the field and keeps what was typed (the toolkit would put back the text it
// had when it took the keyboard, with no undo); that press acts on nothing else.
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

// True once when the key went down in this frame (old-style key index); not
// for an Escape that a text field or a window has taken in this frame.
bool key_pressed(ImGuiKey key);
// This frame's Escape has done its work: nothing else acts on it.
void take_escape();

}  // namespace qro::ui
