/*
 * Wraps Dear ImGui widgets, layout scopes and page tables in one look, and notes each drawn item
 * for a trace. After drawing, each widget calls record, which appends a TraceItem (kind, texts,
 * rectangle, enabled, clip) to the WidgetTrace of the FrameContext that set_frame_context put in
 * ImGuiIO::UserData; without a context or trace nothing is noted. Keyboard helpers make buttons,
 * selectables and checkboxes Tab stops, let Enter press them and let Tab go on from the focused
 * control. Scope types push in their constructors and pop in their destructors, so their lifetimes
 * must nest like the ImGui begin/end pairs they wrap.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include <imgui_internal.h>

#include "platform/utf8.h"
#include "ui/images.h"

namespace qro::ui {

// Every widget of the frame reaches the context through the IO; nullptr turns tracing and images
// off.
void set_frame_context(FrameContext* context) { ImGui::GetIO().UserData = context; }

namespace {

FrameContext* frame_context() {
    // Without an ImGui context there is no IO to read.
    if (!ImGui::GetCurrentContext()) return nullptr;
    return static_cast<FrameContext*>(ImGui::GetIO().UserData);
}

// The caption an ImGui label shows: everything before "##".
std::string_view visible_part(std::string_view label) {
    // E.g. "Save##top" shows "Save"; a label without "##" is shown whole.
    auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

// Low enough for a button to keep a table row at 22 points.
const ImVec2 kRowButtonPadding{6.0f, 1.0f};

// BeginDisabled marks the items drawn inside it with this flag, read from the last item.
bool last_item_disabled() { return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0; }

WidgetTrace* trace() {
    FrameContext* context = frame_context();
    return context ? context->trace : nullptr;
}

// Notes the item just drawn.
void record(WidgetKind kind, std::string_view text, std::string_view id_label = {}, bool value = false,
            double number = 0, std::optional<Rgb> colour = std::nullopt, Font style = Font::Body) {
    // No trace: nothing is built, so untraced frames pay only this check.
    WidgetTrace* t = trace();
    if (!t) return;
    TraceItem item;
    item.kind = kind;
    item.text = std::string(text);
    item.id_label = std::string(id_label);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    item.enabled = !last_item_disabled();
    item.visible = ImGui::IsItemVisible();
    item.value = value;
    item.number = number;
    item.colour = colour;
    item.font = style;
    // A window scrolled out of view skips its items: nothing was laid out.
    if (kind != WidgetKind::Label && !GImGui->CurrentWindow->SkipItems) item.id = GImGui->LastItemData.ID;
    // The clip rectangle is kept so that fully_shown can later test the item against it.
    item.clip_min = GImGui->CurrentWindow->ClipRect.Min;
    item.clip_max = GImGui->CurrentWindow->ClipRect.Max;
    t->items.push_back(std::move(item));
}

float text_width(Font style, std::string_view text) {
    ImFont* f = font(style);
    text = visible_part(text);
    // Width at the font's own size, unwrapped, of the visible part only.
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Wrapped texts end at the right edge unless a narrower wrap position is set.
struct WrapScope {
    // Pushes only when wrapping is asked and no wrap position is set (negative means none), so an
    // enclosing GroupFrame's position is kept; 0 wraps at the content's right edge.
    explicit WrapScope(bool wrap) : pushed(wrap && GImGui->CurrentWindow->DC.TextWrapPos < 0.0f) {
        if (pushed) ImGui::PushTextWrapPos(0.0f);
    }
    ~WrapScope() {
        if (pushed) ImGui::PopTextWrapPos();
    }
    bool pushed;
};

}  // namespace

bool fully_shown(const TraceItem& item) {
    // Half the item spacing of slack at each edge: with spacing 8, an edge may stick out 4 past
    // the clip and still count as shown.
    const ImVec2 margin(ImGui::GetStyle().ItemSpacing.x * 0.5f, ImGui::GetStyle().ItemSpacing.y * 0.5f);
    return item.min.x + margin.x >= item.clip_min.x && item.min.y + margin.y >= item.clip_min.y &&
           item.max.x - margin.x <= item.clip_max.x && item.max.y - margin.y <= item.clip_max.y;
}

namespace {

// Tab stops at the item drawn next: the toolkit tabs only through items that
// take text, unless they say they may be tabbed to.
struct TabStop {
    // Pushed for the one widget call the scope encloses, popped when it ends.
    TabStop() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }
    ~TabStop() { ImGui::PopItemFlag(); }
};

// Enter pressed while the item just drawn has the keyboard (its frame shown):
// the toolkit presses buttons with Space only.
bool entered_on_last_item() {
    const ImGuiContext& g = *GImGui;
    // The keyboard must sit on this very item with its highlight shown and nothing active (no
    // field being edited, no button held); Enter counts once, without repeat.
    return g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight && g.ActiveId == 0 &&
           (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter));
}

}  // namespace

void begin_keyboard_frame() {
    ImGuiContext& g = *GImGui;
    // Acts only on a frame where keyboard navigation submitted a Tab move.
    if (!(g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) || !key_pressed(ImGuiKey_Tab) || !g.NavMoveSubmitted ||
        !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing))
        return;
    // This toolkit version starts Tab over from the first control unless a
    // text field is being edited: it goes on from the control that has the keyboard.
    if (g.NavTabbingDir == 0 && g.NavId != 0) g.NavTabbingDir = +1;
    // Tab, like the arrows, shows which control has the keyboard, so that
    // Space and Enter act on it.
    g.NavDisableHighlight = false;
}

// Notes the current window's rectangle: call it inside that window.
void trace_window(std::string_view title) {
    WidgetTrace* t = trace();
    if (!t) return;
    TraceItem item;
    item.kind = WidgetKind::Window;
    item.text = std::string(title);
    item.min = ImGui::GetWindowPos();
    item.max = ImVec2(item.min.x + ImGui::GetWindowWidth(), item.min.y + ImGui::GetWindowHeight());
    t->items.push_back(std::move(item));
}

// ---- texts ----

void label(std::string_view text, const TextOptions& options) {
    ImGui::PushFont(font(options.font));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    {
        WrapScope wrap(options.wrap);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopFont();
    // Noted after drawing, so the item rectangle is the text's.
    record(WidgetKind::Label, text, {}, false, 0, options.colour, options.font);
}

void heading(std::string_view text) { label(text, {.font = Font::Heading}); }

float label_width(std::string_view text, Font style) { return text_width(style, text); }

std::string display_path(const std::filesystem::path& path) { return platform::path_text(path); }

// ---- controls ----

void hover_text(std::string_view text, HoverWhen when) {
    // Reads the last item: call right after the item the text describes.
    const bool disabled = last_item_disabled();
    const bool applies = when == HoverWhen::Always || (when == HoverWhen::Enabled && !disabled) ||
                         (when == HoverWhen::Disabled && disabled);
    if (!applies || text.empty()) return;
    WidgetTrace* t = trace();
    // The text joins the last traced item only when its top-left corner matches the item just
    // drawn.
    if (t && !t->items.empty() && t->items.back().min.x == ImGui::GetItemRectMin().x &&
        t->items.back().min.y == ImGui::GetItemRectMin().y)
        t->items.back().hover_text = std::string(text);
    // AllowWhenDisabled lets a disabled item explain why it is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        // The tooltip wraps at 30 font sizes.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        if (t) t->hover_texts_shown.emplace_back(text);
    }
}

// Matches button's own sizing: e.g. a 50-point caption with small padding 6 gives 62, unless
// min_size.x is larger.
float button_width(std::string_view caption, const ButtonOptions& options) {
    const float padding = options.small ? kRowButtonPadding.x : kButtonPadding.x;
    return std::max(text_width(options.font, caption) + 2 * padding, options.min_size.x);
}

bool button(std::string_view caption, const ButtonOptions& options) {
    // The whole caption, "##" part included, is the ID: two buttons with one visible caption need
    // different suffixes.
    const std::string id(caption);
    ImGui::PushFont(font(options.font));
    // Pushed before FramePadding is read, so the padding read is the chosen one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, options.small ? kRowButtonPadding : kButtonPadding);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const std::string_view shown = visible_part(caption);
    const ImVec2 text = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
    const ImVec2 size(std::max(text.x + 2 * padding.x, options.min_size.x),
                      std::max(text.y + 2 * padding.y, options.min_size.y));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    ImGui::BeginDisabled(!options.enabled);
    bool clicked = false;
    {
        TabStop stop;
        clicked = ImGui::Button(id.c_str(), size);
    }
    // Checked right after Button, while LastItemData is still this button.
    clicked = clicked || entered_on_last_item();
    ImGui::EndDisabled();
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    // The visible caption is the text, the full caption the ID label.
    record(WidgetKind::Button, shown, caption, false, 0, options.colour, options.font);
    hover_text(options.hover, HoverWhen::Enabled);
    hover_text(options.hover_disabled, HoverWhen::Disabled);
    // A disabled button never reports a click, not even from Enter.
    return clicked && options.enabled;
}

float selectable_width(std::string_view text, const SelectableOptions& options) {
    return text_width(options.font, text) + (options.padded ? 2 * kButtonPadding.x : 0.0f);
}

bool selectable(std::string_view text, bool selected, const SelectableOptions& options) {
    const std::string id(text);
    ImGui::PushFont(font(options.font));
    if (options.colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.colour));
    // Width 0 lets the toolkit span the available width.
    const float width = options.full_width ? 0.0f : selectable_width(text, options);
    // Padded: as high as a button, font size plus padding; 0 keeps the toolkit's height.
    const float height = options.padded ? ImGui::GetFontSize() + 2 * kButtonPadding.y : 0.0f;
    if (options.padded) ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    ImGui::BeginDisabled(!options.enabled);
    bool clicked = false;
    {
        TabStop stop;
        clicked = ImGui::Selectable(id.c_str(), selected, 0, ImVec2(width, height));
    }
    clicked = clicked || entered_on_last_item();
    ImGui::EndDisabled();
    if (options.padded) ImGui::PopStyleVar();
    if (options.colour) ImGui::PopStyleColor();
    ImGui::PopFont();
    record(WidgetKind::Selectable, visible_part(text), text, selected, 0, options.colour, options.font);
    return clicked && options.enabled;
}

// ImGui writes value in place; the change is reported only when enabled.
bool checkbox(std::string_view caption, bool& value, bool enabled) {
    const std::string id(caption);
    ImGui::BeginDisabled(!enabled);
    bool changed = false;
    {
        TabStop stop;
        changed = ImGui::Checkbox(id.c_str(), &value);
    }
    ImGui::EndDisabled();
    record(WidgetKind::Checkbox, visible_part(caption), caption, value);
    return changed && enabled;
}

namespace {

// Links the callbacks to the caller's string; edited records any edit of the frame.
struct FieldState {
    std::string* text;
    bool edited = false;
};

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<FieldState*>(data->UserData);
    // The toolkit needs more room: the string takes the new length and the buffer pointer is
    // handed back, since resizing may move its data.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        state->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = state->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        state->edited = true;
    }
    return 0;
}

// While it lives, tabs reaching the field `id` as typed characters or from the
// clipboard become spaces: the field would drop them, joining the words around.
class TabsAsSpaces {
public:
    explicit TabsAsSpaces(const char* id) {
        ImGuiIO& io = ImGui::GetIO();
        // Queued characters are rewritten only for the active field, so other fields keep their
        // tabs.
        if (ImGui::GetActiveID() == ImGui::GetID(id))
            for (ImWchar& c : io.InputQueueCharacters)
                if (c == '\t') c = ' ';
        // The previous hooks are saved and restored by the destructor, so the replacement lasts
        // only while this object lives.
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
        // Reads through the saved getter and returns a copy with tabs replaced, valid until the
        // next paste or destruction.
        const char* text = self->get_ ? self->get_(self->user_data_) : nullptr;
        if (!text) return nullptr;
        self->pasted_ = text;
        std::ranges::replace(self->pasted_, '\t', ' ');
        return self->pasted_.c_str();
    }
    static void set(void* data, const char* text) {
        auto* self = static_cast<TabsAsSpaces*>(data);
        // Copying passes through unchanged.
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
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
    if (options.password) flags |= ImGuiInputTextFlags_Password;
    // Code fields keep tabs as typed text.
    if (options.code) flags |= ImGuiInputTextFlags_AllowTabInput;
    TextFieldEvents events;
    ImGui::PushFont(font(options.font));
    ImGui::BeginDisabled(!options.enabled);
    // Only an enabled field takes the keyboard.
    if (options.take_focus && options.enabled) ImGui::SetKeyboardFocusHere();
    std::optional<TabsAsSpaces> tabs;
    // Installed just before the toolkit's call and reset right after it, so the hooks cover this
    // field only.
    if (options.tabs_as_spaces) tabs.emplace(label.c_str());
    if (options.multiline_height > 0) {
        // -FLT_MIN spans the full width.
        const float width = options.width != 0 ? options.width : -FLT_MIN;
        ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1,
                                  ImVec2(width, options.multiline_height), flags, field_callback, &state);
    } else {
        if (options.width != 0) ImGui::SetNextItemWidth(options.width);
        // Single-line only: entered is true when Enter is pressed in the field; a multi-line field
        // leaves it false.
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
    events.changed = state.edited;
    record(WidgetKind::TextField, visible_part(id), id, false, 0, std::nullopt, options.font);
    if (WidgetTrace* t = trace()) t->items.back().hover_text.clear();
    return events;
}

namespace {

template <typename T>
bool slider_scalar(std::string_view id, ImGuiDataType type, T& value, T min, T max, const char* format, bool enabled) {
    const std::string label(id);
    // Clamped before `before` is taken, so bringing an out-of-range value into range reports no
    // change: 12 in 0..10 becomes 10 quietly.
    value = std::clamp(value, min, max);
    ImGui::BeginDisabled(!enabled);
    const T before = value;
    ImGui::SliderScalar(label.c_str(), type, &value, &min, &max, format, ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, min, max);
    ImGui::EndDisabled();
    record(WidgetKind::Slider, visible_part(id), id, false, static_cast<double>(value));
    // Only a move by the player, on an enabled slider, counts.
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
    // Decimals kept within 0..9: 2 gives "%.2f".
    const std::string format = "%." + std::to_string(std::clamp(decimals, 0, 9)) + "f";
    // NaN or infinity would pass through clamp unchanged; min replaces them.
    if (!std::isfinite(value)) value = min;
    value = std::clamp(value, min, max);
    const double before = value;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::SliderScalar(label.c_str(), ImGuiDataType_Double, &value, &min, &max, format.c_str(),
                            ImGuiSliderFlags_AlwaysClamp) &&
        step > 0) {
        // Snaps to steps counted from min: min 0, step 0.25, dragged to 0.6 gives round(2.4) = 2,
        // so 0.5.
        value = std::clamp(min + std::round((value - min) / step) * step, min, max);
    }
    ImGui::EndDisabled();
    record(WidgetKind::Slider, visible_part(id), id, false, value);
    return enabled && value != before;
}

bool drag_u32(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max, float speed,
              bool enabled) {
    const std::string label(id);
    value = std::clamp(value, min, max);
    const std::uint32_t before = value;
    ImGui::BeginDisabled(!enabled);
    // speed is the value change per pixel dragged.
    ImGui::DragScalar(label.c_str(), ImGuiDataType_U32, &value, speed, &min, &max, "%u", ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, min, max);
    ImGui::EndDisabled();
    record(WidgetKind::Drag, visible_part(id), id, false, value);
    return enabled && value != before;
}

bool begin_combo(std::string_view id, std::string_view preview, bool enabled) {
    const std::string label(id);
    const std::string shown(preview);
    // Where the closed combo goes: once open, the last item is its popup.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Taken before BeginCombo, since once open the last item is its popup.
    const ImVec2 max(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight());
    const bool visible = ImGui::IsRectVisible(min, max);
    const ImGuiID combo_id = ImGui::GetID(label.c_str());
    const ImRect clip = GImGui->CurrentWindow->ClipRect;
    // The disabled state is per window: it must end in the window it began in.
    if (!enabled) ImGui::BeginDisabled();
    bool open = ImGui::BeginCombo(label.c_str(), shown.c_str());
    if (!enabled) {
        // An open popup is closed first, inside the disabled scope it began in; the combo then
        // reports closed.
        if (open) ImGui::EndCombo();
        ImGui::EndDisabled();
        open = false;
    }
    if (WidgetTrace* t = trace()) {
        TraceItem item;
        item.kind = WidgetKind::Combo;
        item.text = std::string(visible_part(id));
        item.id_label = label;
        item.min = min;
        item.max = max;
        item.enabled = enabled;
        item.visible = visible;
        // value holds whether the combo is open.
        item.value = open;
        item.preview = shown;
        item.id = combo_id;
        item.clip_min = clip.Min;
        item.clip_max = clip.Max;
        t->items.push_back(std::move(item));
    }
    return open;
}

// Meant between begin_combo returning true and end_combo.
bool combo_item(std::string_view text, bool selected) {
    const std::string id(text);
    const bool clicked = ImGui::Selectable(id.c_str(), selected);
    record(WidgetKind::ComboItem, visible_part(text), text, selected);
    return clicked;
}

void end_combo() { ImGui::EndCombo(); }

void image(std::string_view uri, ImVec2 size) {
    FrameContext* context = frame_context();
    std::optional<Texture> texture;
    // A missing context, image store or texture leaves a Dummy of the same size, so the layout
    // does not move; the trace value says whether a texture was drawn.
    if (context && context->images) texture = context->images->texture(uri);
    if (texture) ImGui::Image(texture->id, size);
    else ImGui::Dummy(size);
    record(WidgetKind::Image, uri, {}, texture.has_value());
}

void progress_bar(float fraction) {
    if (!(fraction >= 0.0f)) fraction = 0.0f;  // NaN too
    fraction = std::min(fraction, 1.0f);
    // -FLT_MIN fills the width; the empty overlay hides the percentage.
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0.0f), "");
    // A light band sweeping over the filled part tells that work goes on.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // E.g. 400 wide at 0.5 gives 200 filled.
    const float filled = (max.x - min.x) * fraction;
    if (filled > 2.0f) {
        const float band = std::min(80.0f, filled);
        const double period = 1.6;
        // phase runs 0 to 1 every 1.6 seconds.
        const float phase = static_cast<float>(std::fmod(ImGui::GetTime(), period) / period);
        // The band slides from fully left of the filled part to its end: filled 200, band 80 moves
        // x from min.x - 80 to min.x + 200.
        const float x = min.x - band + (filled + band) * phase;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Clipped to the filled part only.
        draw->PushClipRect(min, ImVec2(min.x + filled, max.y), true);
        const ImU32 clear = IM_COL32(255, 255, 255, 0);
        const ImU32 light = IM_COL32(255, 255, 255, 60);
        // Two halves, clear to light and light to clear, make a soft band.
        draw->AddRectFilledMultiColor(ImVec2(x, min.y), ImVec2(x + band / 2, max.y), clear, light, light, clear);
        draw->AddRectFilledMultiColor(ImVec2(x + band / 2, min.y), ImVec2(x + band, max.y), light, clear, clear, light);
        draw->PopClipRect();
    }
    // Repaints keep coming while a bar is drawn, so the band moves without input.
    if (FrameContext* context = frame_context()) context->request_repaint_after(1.0 / 30.0);
    record(WidgetKind::ProgressBar, {}, {}, false, fraction);
}

// ---- layout ----

void vertical_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void separator() {
    // The layout adds ItemSpacing.y after each item, so this leaves 6 points above and below the
    // line whatever the spacing.
    vertical_space(6.0f - ImGui::GetStyle().ItemSpacing.y);
    ImGui::Separator();
    vertical_space(6.0f - ImGui::GetStyle().ItemSpacing.y);
}

void vertical_separator() {
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, 6.0f);
}

void WrapRow::next(float width) {
    // The first item stays where the cursor is.
    if (first_) {
        first_ = false;
        return;
    }
    // E.g. previous item ending at 300, spacing 8, width 100, row end 400: 408 > 400, so the item
    // goes to a new line.
    const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    // The cursor is at the start of the next line: the row ends where its space ends.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (after + width <= right) ImGui::SameLine();
}

bool wrap_button(WrapRow& row, std::string_view caption, const ButtonOptions& options) {
    // Measured before drawing, so the line decision comes before the button.
    row.next(button_width(caption, options));
    return button(caption, options);
}

GroupFrame::GroupFrame(float margin) : origin_(ImGui::GetCursorScreenPos()), margin_(margin) {
    // Content starts margin inside the remembered origin.
    ImGui::SetCursorScreenPos(ImVec2(origin_.x + margin, origin_.y + margin));
    ImGui::BeginGroup();
    // Wrapped texts stay inside the frame.
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - margin);
}

GroupFrame::~GroupFrame() {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group.
    const ImVec2 inner = ImGui::GetItemRectMax();
    const ImVec2 end(inner.x + margin_, inner.y + margin_);
    ImGui::GetWindowDrawList()->AddRect(origin_, end, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    // The cursor goes back to the origin and a Dummy of the frame's size, margins included, makes
    // the layout go on below the frame.
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy(ImVec2(end.x - origin_.x, end.y - origin_.y));
}

// Available height less the vertical scroll: 500 available with 120 scrolled gives 380; it can
// drop to zero or below, which callers raise.
float room_below() { return ImGui::GetContentRegionAvail().y - ImGui::GetScrollY(); }

namespace {

// A table that scrolls draws in a window of its own, which the toolkit's Tab
// keeps out of the page's keyboard order: its controls join it, as those of
// the page's own scroll areas do.
void join_keyboard_order() {
    ImGuiTable* table = ImGui::GetCurrentTable();
    // Only a scrolling table draws in an inner window of its own.
    if (!table || table->InnerWindow == table->OuterWindow) return;
    table->InnerWindow->Flags |= ImGuiWindowFlags_NavFlattened;
    table->InnerWindow->RootWindowForNav = table->OuterWindow->RootWindowForNav;
}

}  // namespace

PageScroll::PageScroll(std::string_view id) {
    const std::string name(id);
    // The page's controls stay in one keyboard order with the panel's.
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(1.0f, room_below())), false, ImGuiWindowFlags_NavFlattened);
}

PageScroll::~PageScroll() { ImGui::EndChild(); }

BoundedScroll::BoundedScroll(std::string_view id, float max_height) {
    const std::string name(id);
    storage_ = ImGui::GetStateStorage();
    const ImGuiID child = ImGui::GetID(name.c_str());
    // The measured height is kept in the window's state storage under a key derived from the
    // child's ID.
    key_ = ImHashStr("bounded-scroll-height", 0, child);
    const float measured = storage_->GetFloat(key_, -1.0f);
    // The first frame uses max_height; later frames shrink to the last measured content: content
    // 140 with max 300 gives 140.
    const float height = measured < 0.0f ? max_height : std::clamp(measured, 1.0f, max_height);
    ImGui::BeginChild(child, ImVec2(0.0f, height), false, 0);
}

BoundedScroll::~BoundedScroll() {
    // Content height is the cursor less the trailing spacing, used on the next frame.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    storage_->SetFloat(key_, std::max(content, 1.0f));
    ImGui::EndChild();
}

FillScroll::FillScroll(std::string_view id, float min_height, bool stick_to_bottom) : stick_(stick_to_bottom) {
    const std::string name(id);
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(room_below(), min_height)), false,
                      ImGuiWindowFlags_NavFlattened);
    // At the end when within 1 point of the greatest scroll, read before new content is added.
    if (stick_) was_at_end_ = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
}

FillScroll::~FillScroll() {
    // Scrolls to the bottom only if it was there, so a player who scrolled up stays put.
    if (stick_ && was_at_end_) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

bool begin_grid(std::string_view id, int columns, const GridOptions& options) {
    const std::string name(id);
    // Half the spacing on each side of a cell makes the full spacing between cells.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(options.spacing.x * 0.5f, options.spacing.y * 0.5f));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit;
    if (options.striped) flags |= ImGuiTableFlags_RowBg;
    ImVec2 size(0.0f, 0.0f);
    if (options.scroll) {
        flags |= ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
        size.y = std::max(1.0f, room_below());
    }
    const bool open = ImGui::BeginTable(name.c_str(), columns, flags, size);
    // end_grid is not called for a grid that did not open, so the padding is popped here.
    if (!open) {
        ImGui::PopStyleVar();
        return false;
    }
    if (options.scroll) {
        // The first row stays above the scrolled rows.
        ImGui::TableSetupScrollFreeze(0, 1);
        join_keyboard_order();
    }
    return true;
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

bool begin_page_table(std::string_view id, int columns, float height, ImGuiTableFlags extra_flags) {
    const std::string name(id);
    // The toolkit shades the second body row first; page tables shade the first.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4 faint = style.Colors[ImGuiCol_TableRowBgAlt];
    const ImVec4 plain = style.Colors[ImGuiCol_TableRowBg];
    // Swapping the two colours moves the shading to the first, third, fifth body rows.
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, faint);
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, plain);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit | extra_flags;
    // The rest of the space as laid out, whatever the scroll of the area around.
    if (height <= 0.0f) height = std::max(1.0f, room_below());
    const bool open = ImGui::BeginTable(name.c_str(), columns, flags, ImVec2(0.0f, height));
    // Not open: the colours are popped now; open: end_page_table pops them.
    if (!open) ImGui::PopStyleColor(2);
    else join_keyboard_order();
    return open;
}

// The header row; the stripes start with the first body row.
static void begin_header_row() {
    // A header row of fixed height; clearing its background keeps the swapped stripe colour off
    // it.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kTableHeaderHeight);
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(0, 0, 0, 0));
}

bool begin_page_table(std::string_view id, std::span<const PageColumn> columns, float height) {
    if (!begin_page_table(id, static_cast<int>(columns.size()), height)) return false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string caption(columns[i].caption);
        // All columns but the last fit their content; the last stretches over what is left.
        if (i + 1 < columns.size())
            // A fixed column without a width of its own fits its content every
            // frame; the header row adds the minimum to that content.
            ImGui::TableSetupColumn(caption.c_str(), ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize);
        else
            ImGui::TableSetupColumn(caption.c_str(),
                                    ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
    }
    // The header row stays above the scrolled rows.
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

void page_table_header(std::span<const PageColumn> columns) {
    begin_header_row();
    ImGuiTable* table = ImGui::GetCurrentTable();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Columns the toolkit reports hidden are skipped.
        if (!ImGui::TableSetColumnIndex(static_cast<int>(i))) continue;
        if (!columns[i].caption.empty()) label(columns[i].caption, {.font = Font::Strong, .wrap = false});
        // What a column fits to: its body's content and its header's ideal width.
        ImGuiTableColumn& column = table->Columns[static_cast<int>(i)];
        // Where the caption ends, or the column's start when it has none.
        const float caption_end = columns[i].caption.empty() ? column.WorkMinX : ImGui::GetItemRectMax().x;
        // E.g. column starting at 100, minimum 160, caption ending at 150: ideal 260, so the
        // column is at least 160 wide.
        column.ContentMaxXHeadersIdeal =
            std::max({column.ContentMaxXHeadersIdeal, caption_end, column.WorkMinX + columns[i].min_width});
    }
}

float page_table_height(std::size_t rows, float row_height, float min_scroll) {
    const float content = kTableHeaderHeight + static_cast<float>(rows) * row_height;
    const float room = room_below();
    // E.g. 10 rows of 22 need 242: room 500 gives 242, room 150 gives 200, the minimum scroll.
    if (content <= room) return content;
    return std::max(room, min_scroll);
}

void page_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row) {
    ImGuiListClipper clipper;
    // The clipper counts in int, so the count is capped at INT_MAX.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)), row_height);
    // Each step gives a range of rows to draw; the others only take up row_height each.
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            ImGui::TableNextRow(0, row_height);
            // The row index scopes IDs, so the same button caption in several rows does not clash.
            ImGui::PushID(row);
            draw_row(static_cast<std::size_t>(row));
            ImGui::PopID();
        }
    }
}

// Call within the row being drawn: its second background layer takes the header colour over the
// stripe.
void mark_row_selected() { ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, ImGui::GetColorU32(ImGuiCol_Header)); }

void end_page_table() {
    ImGui::EndTable();
    // The two swapped row colours of begin_page_table.
    ImGui::PopStyleColor(2);
}

FloatingWindowLook::FloatingWindowLook() {
    // A fresh style put through apply_window_style gives the window look whatever the current
    // style is.
    ImGuiStyle theme;
    apply_window_style(theme);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme.Colors[ImGuiCol_WindowBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, theme.WindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, theme.WindowBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.WindowRounding);
}

FloatingWindowLook::~FloatingWindowLook() {
    // Three variables and one colour, as pushed.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

// ---- the database explorer's trees and grids ----

TreeNodeState tree_node(std::string_view caption, bool default_open) {
    const std::string id(caption);
    ImGui::PushFont(font(Font::Strong));
    TreeNodeState state;
    state.open = ImGui::CollapsingHeader(id.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    // Whether the player opened or closed it this frame.
    state.toggled = ImGui::IsItemToggledOpen();
    ImGui::PopFont();
    record(WidgetKind::TreeNode, visible_part(caption), caption, state.open, 0, std::nullopt, Font::Strong);
    return state;
}

LabelClicks clickable_label(std::string_view text, Font style, ImVec2 min_size) {
    ImFont* f = font(style);
    const ImVec2 text_size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // At least 1 point wide, since an invisible button needs a nonzero size.
    const ImVec2 size(std::max({text_size.x, min_size.x, 1.0f}), std::max(text_size.y, min_size.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Every clickable label has the ID "##label": several in one ID scope need PushID around each.
    ImGui::InvisibleButton("##label", size);
    LabelClicks clicks;
    clicks.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    clicks.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // The text is drawn over the invisible button only when in view.
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(f, f->FontSize, at, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                            text.data() + text.size());
    record(WidgetKind::Label, text, {}, false, 0, std::nullopt, style);
    return clicks;
}

SidePanel::SidePanel(std::string_view id, float default_width, float min_width, float min_height)
    : min_width_(min_width), height_(std::max(room_below(), min_height)) {
    const std::string name(id);
    storage_ = ImGui::GetStateStorage();
    const ImGuiID child = ImGui::GetID(name.c_str());
    key_ = ImHashStr("side-panel-width", 0, child);
    // Never wider than the space, so that its edge stays within reach.
    const float room = std::max(min_width, ImGui::GetContentRegionAvail().x - 12.0f);
    // The stored width, or default_width at first, kept between min_width and the room.
    width_ = std::clamp(storage_->GetFloat(key_, default_width), min_width, room);
    ImGui::BeginChild(child, ImVec2(width_, height_), false, ImGuiWindowFlags_NavFlattened);
}

SidePanel::~SidePanel() {
    ImGui::EndChild();
    // The separator line, dragged to resize.
    ImGui::SameLine(0.0f, 0.0f);
    const float grip = 8.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = std::max(1.0f, height_);
    ImGui::InvisibleButton("##side-panel-edge", ImVec2(grip, height));
    // A drag moves the edge from where it was when the drag began.
    const ImGuiID start_key = key_ + 1;
    if (ImGui::IsItemActivated()) storage_->SetFloat(start_key, width_);
    if (ImGui::IsItemActive())
        storage_->SetFloat(key_, std::max(min_width_, storage_->GetFloat(start_key, width_) +
                                                          ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x));
    else storage_->SetFloat(key_, width_);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemActive()    ? ImGuiCol_SeparatorActive
                                            : ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered
                                                                     : ImGuiCol_Separator);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + grip * 0.5f, at.y), ImVec2(at.x + grip * 0.5f, at.y + height),
                                        colour);
    // What follows sits right of the grip.
    ImGui::SameLine(0.0f, 0.0f);
}

FillArea::FillArea(std::string_view id, float min_height) {
    const std::string name(id);
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(room_below(), min_height)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
}

FillArea::~FillArea() { ImGui::EndChild(); }

bool begin_resizable_table(std::string_view id, std::span<const ResizableColumn> columns, float height) {
    // Between 1 and kMaxTableColumns columns, whatever the span holds.
    const int count = static_cast<int>(std::clamp<std::size_t>(columns.size(), 1, kMaxTableColumns));
    // A low cell margin keeps a row button within the rows' fixed height: a
    // taller row would end past the scrolled content and be cut at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 1.0f));
    const bool open = begin_page_table(
        id, count, height, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollX);
    // The table takes the cell padding when it begins, so it can be popped at once.
    ImGui::PopStyleVar();
    // A table that did not open has already popped its colours.
    if (!open) return false;
    ImGuiTable* table = ImGui::GetCurrentTable();
    for (int i = 0; i < count; ++i) {
        // Columns past the span take a default ResizableColumn.
        const ResizableColumn column = static_cast<std::size_t>(i) < columns.size() ? columns[i] : ResizableColumn{};
        ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
        if (!column.clip) column_flags |= ImGuiTableColumnFlags_NoClip;
        ImGui::TableSetupColumn(nullptr, column_flags, column.initial_width);
        // A column dragged narrower than its minimum comes back to it.
        ImGuiTableColumn& c = table->Columns[i];
        // WidthRequest is positive only once a width is known.
        if (c.WidthRequest > 0.0f && c.WidthRequest < column.min_width) c.WidthRequest = column.min_width;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

// Resizable tables share the page tables' header row.
void resizable_table_header_row() { begin_header_row(); }

// No repeat: a held key counts once.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace qro::ui
