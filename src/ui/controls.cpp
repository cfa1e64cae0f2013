/*
 * Draws the pages' controls over Dear ImGui and records each one in the frame's trace. Text is
 * wrapped here rather than by the toolkit: break_lines splits at line feeds, break_line keeps
 * French punctuation joined to the word beside it, and append_broken_word splits a word too wide
 * for the line. Labels and tooltips draw the result with the toolkit's wrapping turned off.
 * Buttons, selectables, check boxes and text fields draw inside a TabStop, and buttons and
 * selectables also count Enter on the focused item as a click. A text field hides Escape from the
 * toolkit for one call and marks it taken in the frame context, so key_pressed ignores that press
 * for the rest of the frame.
 */
#include "ui/controls.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/utf8.h"
#include "ui/frame.h"
#include "ui/images.h"
#include "ui/imgui_internals.h"

namespace qro::ui {

namespace {

// Low enough for a button to keep a table row at 22 points.
const ImVec2 kRowButtonPadding{6.0f, 1.0f};

// Measures in the given style without making it current, and only the part visible_part returns. A
// wrap width of 0 turns the toolkit's wrapping off, and FLT_MAX leaves the width unbounded.
float text_width(Font style, std::string_view text) {
    ImFont* f = font(style);
    text = visible_part(text);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// The width of a text in the current font, on one line.
float current_width(std::string_view text) {
    // Unlike text_width, the text is measured as given, with no visible_part, in whatever font is
    // pushed.
    ImFont* f = ImGui::GetFont();
    return f->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Where the UTF-8 character that starts at `at` ends.
std::size_t next_char(std::string_view text, std::size_t at) {
    // Steps over the lead byte, then over continuation bytes (10xxxxxx), never past the end. For
    // "é", which is two bytes, starting at 0 it returns 2. Needs `at` below the text's size.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// Only space and tab count. Any other byte, such as one of a no-break space, belongs to a word.
bool blank(char c) { return c == ' ' || c == '\t'; }

// A word that French sets after a space it must not be parted from.
bool glued_to_previous(std::string_view word) {
    // Compared as bytes from the start of the rest of the line, so "»" works as a multi-byte
    // prefix.
    for (std::string_view mark : {"»", ":", ";", "!", "?"})
        if (word.starts_with(mark)) return true;
    return false;
}

// Appends `word` to `out`, on as many lines as it needs: as many characters
// on each as fit, at least one. `used` is the width already on the line.
void append_broken_word(std::string& out, std::string_view word, float width, float& used) {
    // A line feed goes in only when something is already on the line (used > 0). Example: width
    // 10, used 8, characters 4 wide: the first breaks and restarts at 4, the second fits (8), the
    // third breaks again.
    std::size_t at = 0;
    while (at < word.size()) {
        const std::size_t end = next_char(word, at);
        const float advance = current_width(word.substr(at, end - at));
        if (used > 0.0f && used + advance > width) {
            out.push_back('\n');
            used = 0.0f;
        }
        out.append(word.substr(at, end - at));
        used += advance;
        at = end;
    }
}

// One line of the text (no line feed in it), broken at its blanks.
void break_line(std::string& out, std::string_view line, float width) {
    // Walks the line as units of blanks followed by a word. `first` lets the first unit take the
    // line whatever its width.
    float used = 0.0f;
    bool first = true;
    std::size_t at = 0;
    while (at < line.size()) {
        // `word` skips the blanks that lead to the next word.
        std::size_t word = at;
        while (word < line.size() && blank(line[word])) ++word;
        std::size_t end = word;
        // Extends the unit across a run of blanks when the left part ends in "«" or the right part
        // opens with glued punctuation. For "Dossier : UserData", ":" is glued, so the unit
        // becomes "Dossier :". "UserData" is not glued, so the loop stops there.
        while (true) {
            while (end < line.size() && !blank(line[end])) ++end;
            // French punctuation keeps the space beside it: "« Générer »" and
            // "Dossier : UserData" never break there.
            std::size_t next = end;
            while (next < line.size() && blank(line[next])) ++next;
            // Either the line ended, or only trailing blanks remain: there is nothing to join.
            if (next == end || next == line.size()) break;
            if (!line.substr(word, end - word).ends_with("«") && !glued_to_previous(line.substr(next))) break;
            end = next;
        }
        const std::string_view blanks = line.substr(at, word - at);
        const std::string_view text = line.substr(word, end - word);
        const float blanks_width = current_width(blanks);
        const float text_width_now = current_width(text);
        // A later unit stays on the line only if its blanks and its word both fit.
        if (first || used + blanks_width + text_width_now <= width) {
            // The blanks that open a line are kept (an indent); those at a break go.
            out.append(blanks);
            used += blanks_width;
            // The blanks stay even when the word then overflows. The word is split after them.
            if (used + text_width_now <= width) {
                out.append(text);
                used += text_width_now;
            } else {
                append_broken_word(out, text, width, used);
            }
        } else {
            // The break replaces the blanks, so their width is never counted and the unit is
            // measured alone.
            out.push_back('\n');
            used = 0.0f;
            if (text_width_now <= width) {
                out.append(text);
                used = text_width_now;
            } else {
                // With used at 0, the word's first character always stays on the new line.
                append_broken_word(out, text, width, used);
            }
        }
        first = false;
        // Blanks after the last word come back as a unit with an empty word. They are appended if
        // they fit; otherwise a line feed is added.
        at = end;
    }
}

// Draws the text, broken within `width` (none: on the lines it holds). The
// toolkit's own wrapping would break after any point or comma.
void draw_text(std::string_view text, std::optional<float> width) {
    // A negative wrap position turns the toolkit's wrapping off, so only the breaks put in by
    // break_lines show.
    ImGui::PushTextWrapPos(-1.0f);
    if (width) {
        const std::string broken = break_lines(text, *width);
        ImGui::TextUnformatted(broken.data(), broken.data() + broken.size());
    } else {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    ImGui::PopTextWrapPos();
}

// The longest start of the text that fits in `width` with "…" after it.
std::string cut_text(std::string_view text, float width) {
    // If the ellipsis alone is wider than `width`, no character fits and only "…" comes back.
    // Example: width 50, ellipsis 10, characters 12 each: three fit (36), the fourth would make 48
    // > 40.
    constexpr std::string_view kEllipsis = "…";
    const float room = width - current_width(kEllipsis);
    float used = 0.0f;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = next_char(text, at);
        const float advance = current_width(text.substr(at, end - at));
        if (used + advance > room) break;
        used += advance;
        at = end;
    }
    return std::string(text.substr(0, at)) + std::string(kEllipsis);
}

// Enter pressed while the item just drawn has the keyboard (its frame shown):
// the toolkit presses buttons with Space only.
bool entered_on_last_item() {
    // Through key_pressed, whose repeat is off, so holding Enter clicks only once.
    return last_item_has_keyboard() && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter));
}

}  // namespace

// ---- texts ----

void label(std::string_view text, const TextOptions& options) {
    // The font is pushed first so that cutting and wrapping measure in the label's own font.
    ImGui::PushFont(font(options.font));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    std::optional<std::string> cut;
    // Cutting applies only when cut_at is set and the text is wider. A text that fits under cut_at
    // is drawn whole, on its own lines, unwrapped.
    if (options.cut_at > 0.0f && current_width(text) > options.cut_at) cut = cut_text(text, options.cut_at);
    if (cut) draw_text(*cut, std::nullopt);
    else if (options.cut_at > 0.0f || !options.wrap) draw_text(text, std::nullopt);
    else draw_text(text, wrap_width_here());
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopFont();
    // The trace holds the text as drawn. hover_text then attaches the whole text to this same
    // item.
    trace_item(WidgetKind::Label, cut ? std::string_view(*cut) : text, {}, false, 0, options.colour, options.font);
    // Always, so the full text shows whatever the disabled state.
    if (cut) hover_text(text, HoverWhen::Always);
}

void heading(std::string_view text) { label(text, {.font = Font::Heading}); }

// The height matches a label with wrapping on (the default) in the same style. The Dummy has no
// width, so it reserves height only.
void label_room(std::string_view text, Font style) {
    ImGui::PushFont(font(style));
    const float height = wrapped_text_height(text, wrap_width_here());
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, height));
}

float label_width(std::string_view text, Font style) { return text_width(style, text); }

// The text is returned as is when it has no line feed and fits on one line.
std::string break_lines(std::string_view text, float width) {
    // Most texts fit as they are.
    if (text.find('\n') == std::string_view::npos && current_width(text) <= width) return std::string(text);
    std::string out;
    // Eight extra bytes cover a few inserted line feeds; more just grow the string.
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    while (true) {
        // min turns npos into the size, so the last line ends at the text's end.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        break_line(out, text.substr(at, end - at), width);
        // A trailing line feed ends in an empty last line, which break_line leaves empty.
        if (end == text.size()) break;
        out.push_back('\n');
        at = end + 1;
    }
    return out;
}

float wrapped_text_height(std::string_view text, float width) {
    const std::string broken = break_lines(text, width);
    // Counts one text row per line in the current font, so the caller must push the font first, as
    // label_room does.
    return ImGui::CalcTextSize(broken.data(), broken.data() + broken.size()).y;
}

// ---- controls ----

void hover_text(std::string_view text, HoverWhen when) {
    // The disabled state is read from the toolkit's last item, so this must follow that item
    // directly.
    const bool disabled = last_item_disabled();
    const bool applies = when == HoverWhen::Always || (when == HoverWhen::Enabled && !disabled) ||
                         (when == HoverWhen::Disabled && disabled);
    // An empty text neither shows nor traces anything, so a button's unset hover texts do nothing.
    if (!applies || text.empty()) return;
    WidgetTrace* t = frame_trace();
    // The text goes into the trace only if the last traced item starts where the toolkit's last
    // item does, meaning it is the item just drawn.
    if (t && !t->items.empty() && t->items.back().min.x == ImGui::GetItemRectMin().x &&
        t->items.back().min.y == ImGui::GetItemRectMin().y)
        t->items.back().hover_text = std::string(text);
    // A button that turned disabled under the keyboard (its click emptied a
    // field) would cover what its click brought: its reason is the mouse's.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !(disabled && hovered_by_keyboard())) {
        ImGui::BeginTooltip();
        // About thirty font sizes wide, broken between words by break_lines.
        draw_text(text, ImGui::GetFontSize() * 30.0f);
        ImGui::EndTooltip();
        // Collects every tooltip actually shown in this frame, apart from those attached to items.
        if (t) t->hover_texts_shown.emplace_back(text);
    }
}

float button_width(std::string_view caption, const ButtonOptions& options) {
    // Mirrors button: the caption's width plus padding on both sides, no less than min_size.x.
    const float padding = options.small ? kRowButtonPadding.x : kButtonPadding.x;
    return std::max(text_width(options.font, caption) + 2 * padding, options.min_size.x);
}

bool button(std::string_view caption, const ButtonOptions& options) {
    // The toolkit gets the whole caption, so an "##id" tail tells buttons apart, while the size is
    // measured on visible_part only.
    const std::string id(caption);
    ImGui::PushFont(font(options.font));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, options.small ? kRowButtonPadding : kButtonPadding);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const std::string_view shown = visible_part(caption);
    const ImVec2 text = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
    // Example: with the small padding (6, 1) and text 80 by 16, the button is 92 by 18, unless
    // min_size is larger.
    const ImVec2 size(std::max(text.x + 2 * padding.x, options.min_size.x),
                      std::max(text.y + 2 * padding.y, options.min_size.y));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    ImGui::BeginDisabled(!options.enabled);
    bool clicked = false;
    {
        // TabStop's scope wraps only the toolkit's button call.
        TabStop stop;
        clicked = ImGui::Button(id.c_str(), size);
    }
    // Enter counts too, but the toolkit's Space is the only press it handles itself.
    clicked = clicked || entered_on_last_item();
    ImGui::EndDisabled();
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    trace_item(WidgetKind::Button, shown, caption, false, 0, options.colour, options.font);
    // Both calls are made; each shows only in its own state, and an empty text is skipped.
    hover_text(options.hover, HoverWhen::Enabled);
    hover_text(options.hover_disabled, HoverWhen::Disabled);
    // Enter is read even while disabled, so the enabled flag gates the result.
    return clicked && options.enabled;
}

float selectable_width(std::string_view text, const SelectableOptions& options) {
    return text_width(options.font, text) + (options.padded ? 2 * kButtonPadding.x : 0.0f);
}

bool selectable(std::string_view text, bool selected, const SelectableOptions& options) {
    const std::string id(text);
    ImGui::PushFont(font(options.font));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    // A width of 0 lets the toolkit stretch the item over the available width. Otherwise it is as
    // wide as its text.
    const float width = options.full_width || options.whole_row ? 0.0f : selectable_width(text, options);
    // A height of 0 is the toolkit's default, one text row.
    const float height = options.padded ? ImGui::GetFontSize() + 2 * kButtonPadding.y : 0.0f;
    // A padded box is larger than its text, so the text is centred in it.
    if (options.padded) ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    ImGui::BeginDisabled(!options.enabled);
    // Taken before drawing: where the text starts in its cell.
    const float text_x = ImGui::GetCursorScreenPos().x;
    bool clicked = false;
    {
        TabStop stop;
        // SpanAllColumns makes a whole_row item take clicks across every column of the row.
        clicked = ImGui::Selectable(id.c_str(), selected, options.whole_row ? ImGuiSelectableFlags_SpanAllColumns : 0,
                                    ImVec2(width, height));
    }
    clicked = clicked || entered_on_last_item();
    ImGui::EndDisabled();
    if (options.padded) ImGui::PopStyleVar();
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopFont();
    trace_item(WidgetKind::Selectable, visible_part(text), text, selected, 0, options.colour, options.font);
    // A row's selectable is traced where its text shows, in its own cell.
    if (WidgetTrace* t = frame_trace(); options.whole_row && t && !t->items.empty()) {
        t->items.back().min.x = text_x;
        t->items.back().max.x = text_x + text_width(options.font, visible_part(text));
    }
    return clicked && options.enabled;
}

bool checkbox(std::string_view caption, bool& value, bool enabled) {
    const std::string id(caption);
    ImGui::BeginDisabled(!enabled);
    bool changed = false;
    {
        TabStop stop;
        // The toolkit writes `value` directly; there is no Enter handling here, unlike button.
        changed = ImGui::Checkbox(id.c_str(), &value);
    }
    ImGui::EndDisabled();
    trace_item(WidgetKind::Checkbox, visible_part(caption), caption, value);
    // The change is reported only while enabled.
    return changed && enabled;
}

namespace {

// Links the toolkit's callback to the caller's string. `edited` is set by any edit in the call.
struct FieldState {
    std::string* text;
    bool edited = false;
};

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<FieldState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The string's length follows the text. The buffer pointer is reset because resize may
        // reallocate.
        state->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = state->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        state->edited = true;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        // Only fields whose tabs become spaces ask for this.
        if (data->EventChar == '\t') data->EventChar = ' ';
    }
    return 0;
}

// While it lives this frame's press of Escape is hidden from the toolkit, as
// the key and as the keyboard navigation's "cancel" it also stands for.
class HiddenEscape {
public:
    // GetKeyIndex gives a negative index when Escape is not mapped; the key part is then skipped.
    // A duration of -1 reads as not held, so no press is seen.
    HiddenEscape() : key_(ImGui::GetKeyIndex(ImGuiKey_Escape)) {
        ImGuiIO& io = ImGui::GetIO();
        if (key_ >= 0) {
            saved_key_ = io.KeysDownDuration[key_];
            io.KeysDownDuration[key_] = -1.0f;
        }
        saved_nav_ = io.NavInputsDownDuration[ImGuiNavInput_Cancel];
        io.NavInputsDownDuration[ImGuiNavInput_Cancel] = -1.0f;
    }
    // Restored after the field, so the press is back in the IO. take_escape is what keeps
    // key_pressed from acting on it.
    ~HiddenEscape() {
        ImGuiIO& io = ImGui::GetIO();
        if (key_ >= 0) io.KeysDownDuration[key_] = saved_key_;
        io.NavInputsDownDuration[ImGuiNavInput_Cancel] = saved_nav_;
    }
    // Copying is deleted because a copy would restore the saved durations a second time.
    HiddenEscape(const HiddenEscape&) = delete;
    HiddenEscape& operator=(const HiddenEscape&) = delete;

private:
    int key_;
    float saved_key_ = -1.0f;
    float saved_nav_ = -1.0f;
};

// While it lives, tabs reaching the field `id` as typed characters or from the
// clipboard become spaces: the field would drop them, joining the words around.
class TabsAsSpaces {
public:
    explicit TabsAsSpaces(const char* id) {
        ImGuiIO& io = ImGui::GetIO();
        // The queued characters go to the active item, so they are rewritten only while this field
        // holds the keyboard.
        if (active_id() == ImGui::GetID(id))
            for (ImWchar& c : io.InputQueueCharacters)
                if (c == '\t') c = ' ';
        // The previous clipboard hooks and their user data are saved and restored by the
        // destructor. `this` is the user data, so the object must not move while the hooks are
        // installed.
        get_ = io.GetClipboardTextFn;
        set_ = io.SetClipboardTextFn;
        user_data_ = io.ClipboardUserData;
        io.GetClipboardTextFn = &TabsAsSpaces::get;
        io.SetClipboardTextFn = &TabsAsSpaces::set;
        io.ClipboardUserData = this;
    }
    ~TabsAsSpaces() {
        ImGuiIO& io = ImGui::GetIO();
        io.GetClipboardTextFn = get_;
        io.SetClipboardTextFn = set_;
        io.ClipboardUserData = user_data_;
    }
    TabsAsSpaces(const TabsAsSpaces&) = delete;
    TabsAsSpaces& operator=(const TabsAsSpaces&) = delete;

private:
    static const char* get(void* data) {
        auto* self = static_cast<TabsAsSpaces*>(data);
        // Reads the real clipboard through the saved hook. With no hook or no text, nothing is
        // pasted.
        const char* text = self->get_ ? self->get_(self->user_data_) : nullptr;
        if (!text) return nullptr;
        self->pasted_ = text;
        std::ranges::replace(self->pasted_, '\t', ' ');
        // Points into pasted_, so the text stays valid until the next get or the object's end.
        return self->pasted_.c_str();
    }
    static void set(void* data, const char* text) {
        auto* self = static_cast<TabsAsSpaces*>(data);
        // Copying out of the field goes to the real clipboard unchanged.
        if (self->set_) self->set_(self->user_data_, text);
    }

    const char* (*get_)(void*) = nullptr;
    void (*set_)(void*, const char*) = nullptr;
    void* user_data_ = nullptr;
    std::string pasted_;
};

}  // namespace

TextFieldEvents text_field(std::string_view id, std::string& text, const TextFieldOptions& options) {
    const std::string label(id);
    FieldState state{&text};
    // CallbackResize lets the toolkit grow `text` through field_callback; CallbackEdit sets
    // state.edited.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
    if (options.password) flags |= ImGuiInputTextFlags_Password;
    if (options.code) flags |= ImGuiInputTextFlags_AllowTabInput;
    // The Tab key types into the field (its tab becomes a space) instead of
    // moving on to the next control, which a space would then press.
    if (options.tabs_as_spaces) flags |= ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_CallbackCharFilter;
    TextFieldEvents events;
    // Escape leaves the field with its text: the toolkit never sees it.
    const bool escaping = active_id() == ImGui::GetID(label.c_str()) && key_pressed(ImGuiKey_Escape);
    std::optional<HiddenEscape> hidden;
    if (escaping) hidden.emplace();
    ImGui::PushFont(font(options.font));
    ImGui::BeginDisabled(!options.enabled);
    // Focus is asked for only while enabled.
    if (options.take_focus && options.enabled) ImGui::SetKeyboardFocusHere();
    std::optional<TabsAsSpaces> tabs;
    // The clipboard hooks are installed only around the input call and removed before EndDisabled.
    if (options.tabs_as_spaces) tabs.emplace(label.c_str());
    if (options.multiline_height > 0) {
        // -FLT_MIN is the toolkit's full available width.
        const float width = options.width != 0 ? options.width : -FLT_MIN;
        // data() gives capacity() + 1 bytes, counting the terminator, which is the size the
        // toolkit may fill before asking to resize.
        ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1,
                                  ImVec2(width, options.multiline_height), flags, field_callback, &state);
    } else {
        if (options.width != 0) ImGui::SetNextItemWidth(options.width);
        // Only the one-line field returns true on Enter, so a multi-line field never reports
        // `entered`.
        flags |= ImGuiInputTextFlags_EnterReturnsTrue;
        const std::string hint(options.hint);
        events.entered = hint.empty() ? ImGui::InputText(label.c_str(), text.data(), text.capacity() + 1, flags,
                                                         field_callback, &state)
                                      : ImGui::InputTextWithHint(label.c_str(), hint.c_str(), text.data(),
                                                                 text.capacity() + 1, flags, field_callback, &state);
    }
    tabs.reset();
    ImGui::EndDisabled();
    ImGui::PopFont();
    // The hidden Escape is restored once the field has drawn, before the field lets go of the
    // keyboard.
    hidden.reset();
    if (escaping) {
        // The field gives up the keyboard. Its text stays as typed, since the toolkit never saw
        // Escape.
        clear_active_id();
        // For the rest of the frame, key_pressed(Escape) is false, so a window or page does not
        // also act on this press.
        take_escape();
        events.escaped = true;
    }
    // Comes from edit callbacks only, not from the toolkit's return value.
    events.changed = state.edited;
    trace_item(WidgetKind::TextField, visible_part(id), id, false, 0, std::nullopt, options.font);
    // A text field's trace item carries no hover text.
    if (WidgetTrace* t = frame_trace()) t->items.back().hover_text.clear();
    return events;
}

namespace {

template <typename T>
bool slider_scalar(std::string_view id, ImGuiDataType type, T& value, T min, T max, const char* format, bool enabled) {
    const std::string label(id);
    // An out-of-range value is pulled in first. `before` is taken after that, so clamping alone is
    // not reported as a change. Example: 300 in 0..255 becomes 255, and the call returns false
    // unless the slider moves.
    value = std::clamp(value, min, max);
    ImGui::BeginDisabled(!enabled);
    const T before = value;
    ImGui::SliderScalar(label.c_str(), type, &value, &min, &max, format, ImGuiSliderFlags_AlwaysClamp);
    // Clamped again after the slider, so the range holds whatever the toolkit wrote.
    value = std::clamp(value, min, max);
    ImGui::EndDisabled();
    trace_item(WidgetKind::Slider, visible_part(id), id, false, static_cast<double>(value));
    // Only while enabled does a change count.
    return enabled && value != before;
}

}  // namespace

bool slider_u32(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max, bool enabled) {
    return slider_scalar(id, ImGuiDataType_U32, value, min, max, "%u", enabled);
}

bool slider_u8(std::string_view id, std::uint8_t& value, std::uint8_t min, std::uint8_t max, bool enabled) {
    return slider_scalar(id, ImGuiDataType_U8, value, min, max, "%u", enabled);
}

bool slider_i64(std::string_view id, std::int64_t& value, std::int64_t min, std::int64_t max, bool enabled) {
    return slider_scalar(id, ImGuiDataType_S64, value, min, max, "%lld", enabled);
}

bool slider_f64(std::string_view id, double& value, double min, double max, double step, int decimals, bool enabled) {
    const std::string label(id);
    // Example: 2 decimals give "%.2f"; -1 is clamped to "%.0f" and 12 to "%.9f".
    const std::string format = "%." + std::to_string(std::clamp(decimals, 0, 9)) + "f";
    // A NaN or infinite value becomes min before clamping, since std::clamp gives no useful order
    // for NaN.
    if (!std::isfinite(value)) value = min;
    value = std::clamp(value, min, max);
    const double before = value;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::SliderScalar(label.c_str(), ImGuiDataType_Double, &value, &min, &max, format.c_str(),
                            ImGuiSliderFlags_AlwaysClamp) &&
        step > 0) {
        // Snaps to the nearest step from min. Example: min 0, step 0.25, value 0.6: round(2.4) is
        // 2, giving 0.5. The clamp keeps a last step past max at max.
        value = std::clamp(min + std::round((value - min) / step) * step, min, max);
    }
    ImGui::EndDisabled();
    trace_item(WidgetKind::Slider, visible_part(id), id, false, value);
    // `before` is the value after sanitizing, so repairing NaN or a range is not reported as a
    // change.
    return enabled && value != before;
}

bool drag_u32(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max, float speed,
              bool enabled) {
    const std::string label(id);
    // Same pattern as slider_scalar: clamp, drag, clamp again, and report a change only while
    // enabled.
    value = std::clamp(value, min, max);
    const std::uint32_t before = value;
    ImGui::BeginDisabled(!enabled);
    ImGui::DragScalar(label.c_str(), ImGuiDataType_U32, &value, speed, &min, &max, "%u", ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, min, max);
    ImGui::EndDisabled();
    trace_item(WidgetKind::Drag, visible_part(id), id, false, value);
    return enabled && value != before;
}

bool begin_combo(std::string_view id, std::string_view preview, bool enabled) {
    const std::string label(id);
    const std::string shown(preview);
    // Where the closed combo goes: once open, the last item is its popup.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The rect is computed from the cursor before drawing, with the width and height the closed
    // combo will take.
    const ImVec2 max(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight());
    const bool visible = ImGui::IsRectVisible(min, max);
    const ImGuiID combo_id = ImGui::GetID(label.c_str());
    // The window's clip rect is read before the popup can become the current window.
    const ScreenRect clip = window_clip_rect();
    // The disabled state is per window: it must end in the window it began in.
    if (!enabled) ImGui::BeginDisabled();
    bool open = ImGui::BeginCombo(label.c_str(), shown.c_str());
    if (!enabled) {
        // If the toolkit opened it anyway, EndCombo returns to the window where BeginDisabled ran,
        // and then EndDisabled closes it there. The result is false, so the caller draws no items
        // and does not call end_combo.
        if (open) ImGui::EndCombo();
        ImGui::EndDisabled();
        open = false;
    }
    // Traced by hand, not through trace_item, because once the combo is open the last item is its
    // popup.
    if (WidgetTrace* t = frame_trace()) {
        TraceItem item;
        item.kind = WidgetKind::Combo;
        item.text = std::string(visible_part(id));
        item.id_label = label;
        item.min = min;
        item.max = max;
        item.enabled = enabled;
        item.visible = visible;
        // The value records whether the combo is open in this frame.
        item.value = open;
        item.preview = shown;
        item.id = combo_id;
        item.clip_min = clip.min;
        item.clip_max = clip.max;
        t->items.push_back(std::move(item));
    }
    return open;
}

bool combo_item(std::string_view text, bool selected) {
    const std::string id(text);
    // A plain Selectable in the popup, with no TabStop and no Enter handling.
    const bool clicked = ImGui::Selectable(id.c_str(), selected);
    trace_item(WidgetKind::ComboItem, visible_part(text), text, selected);
    return clicked;
}

// To be called only after begin_combo returned true.
void end_combo() { ImGui::EndCombo(); }

void image(std::string_view uri, ImVec2 size) {
    FrameContext* context = frame_context();
    std::optional<Texture> texture;
    // Looked up in the frame's image cache on each call; no frame context or cache means no
    // texture.
    if (context && context->images) texture = context->images->texture(uri);
    if (texture) ImGui::Image(texture->id, size);
    else ImGui::Dummy(size);
    // The value records whether a texture was drawn.
    trace_item(WidgetKind::Image, uri, {}, texture.has_value());
}

bool key_pressed(ImGuiKey key) {
    // Kept in the frame's own context: a mark left by another context (a
    // window closed, its successor at the same address) cannot swallow it.
    const FrameContext* frame = frame_context();
    if (key == ImGuiKey_Escape && frame && frame->escape_taken) return false;
    // Repeat is off, so a held key reports once.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

void take_escape() {
    // Without a frame context nothing is marked, and key_pressed then never filters Escape.
    if (FrameContext* frame = frame_context()) frame->escape_taken = true;
}

}  // namespace qro::ui
