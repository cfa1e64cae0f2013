/*
 * Keeps the frame context in the ImGui IO's user data pointer and lets widgets append TraceItems
 * to the installed trace, each with its rectangle, enabled and visible state, id and clip
 * rectangle. The trace functions return at once when there is no context or no trace, so a normal
 * run only pays for the lookup.
 */
#include "ui/frame.h"

#include "ui/imgui_internals.h"

namespace qro::ui {

void set_frame_context(FrameContext* context) { ImGui::GetIO().UserData = context; }

FrameContext* frame_context() {
    // Checked first because GetIO reads the current context; with none, tracing simply stops.
    if (!ImGui::GetCurrentContext()) return nullptr;
    return static_cast<FrameContext*>(ImGui::GetIO().UserData);
}

WidgetTrace* frame_trace() {
    FrameContext* context = frame_context();
    return context ? context->trace : nullptr;
}

void trace_item(WidgetKind kind, std::string_view text, std::string_view id_label, bool value, double number,
                std::optional<Rgb> colour, Font style) {
    WidgetTrace* t = frame_trace();
    if (!t) return;
    TraceItem item;
    item.kind = kind;
    item.text = std::string(text);
    item.id_label = std::string(id_label);
    // These values describe the item just submitted, so trace_item must run right after its widget
    // and before any other item.
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    item.enabled = !last_item_disabled();
    item.visible = ImGui::IsItemVisible();
    item.value = value;
    item.number = number;
    item.colour = colour;
    item.font = style;
    // A window scrolled out of view skips its items: nothing was laid out.
    if (kind != WidgetKind::Label && !window_skips_items()) item.id = last_item_id();
    const ScreenRect clip = window_clip_rect();
    item.clip_min = clip.min;
    item.clip_max = clip.max;
    t->items.push_back(std::move(item));
}

bool fully_shown(const TraceItem& item) {
    // Half the item spacing is allowed on each side: with a spacing of 8 by 4, an item may
    // overhang its clip rectangle by 4 pixels across and 2 down and still count as fully shown.
    const ImVec2 margin(ImGui::GetStyle().ItemSpacing.x * 0.5f, ImGui::GetStyle().ItemSpacing.y * 0.5f);
    return item.min.x + margin.x >= item.clip_min.x && item.min.y + margin.y >= item.clip_min.y &&
           item.max.x - margin.x <= item.clip_max.x && item.max.y - margin.y <= item.clip_max.y;
}

void trace_window(std::string_view title) {
    WidgetTrace* t = frame_trace();
    if (!t) return;
    TraceItem item;
    item.kind = WidgetKind::Window;
    item.text = std::string(title);
    item.min = ImGui::GetWindowPos();
    item.max = ImVec2(item.min.x + ImGui::GetWindowWidth(), item.min.y + ImGui::GetWindowHeight());
    t->items.push_back(std::move(item));
}

std::string_view visible_part(std::string_view label) {
    // "Save##backup" gives "Save"; a label without "##" comes back whole.
    auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

}  // namespace qro::ui
