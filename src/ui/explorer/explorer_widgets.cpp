/*
 * Draws the explorer's own widgets on top of the immediate-mode toolkit; tree_node and
 * clickable_label also report their item to trace_item. SidePanel and FillArea are scope guards:
 * the constructor opens a child window and the destructor closes it, so whatever is drawn while
 * one lives lands inside it. SidePanel keeps its width across frames in the toolkit's state
 * storage, under a key hashed from its id, and keeps the width at the start of a drag under that
 * key plus one. begin_resizable_table sets up fixed-width columns over begin_page_table; the
 * caller then draws the header row, the body rows and end_page_table, in that order.
 */
#include "ui/explorer/explorer_widgets.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/frame.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/tables/page_table.h"

namespace qro::ui {

// The whole caption, including any part hidden from view, is the toolkit id, so two nodes with the
// same caption in one id scope share their open state; visible_part gives the traced text.
TreeNodeState tree_node(std::string_view caption, bool default_open) {
    const std::string id(caption);
    ImGui::PushFont(font(Font::Strong));
    TreeNodeState state;
    state.open = ImGui::CollapsingHeader(id.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    state.toggled = ImGui::IsItemToggledOpen();
    ImGui::PopFont();
    trace_item(WidgetKind::TreeNode, visible_part(caption), caption, state.open, 0, std::nullopt, Font::Strong);
    return state;
}

LabelClicks clickable_label(std::string_view text, Font style, ImVec2 min_size) {
    ImFont* f = font(style);
    // Measured with the chosen font at its own size and no wrap width, so the click area covers
    // the whole text.
    const ImVec2 text_size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // The width never drops below 1, because the invisible button refuses a zero size; this lets
    // an empty text with no min_size still take clicks.
    const ImVec2 size(std::max({text_size.x, min_size.x, 1.0f}), std::max(text_size.y, min_size.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The id is the same for every label, which is why each label needs its own place in the id
    // stack.
    ImGui::InvisibleButton("##label", size);
    LabelClicks clicks;
    clicks.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // On the second press of a double click, both flags are set in the same frame.
    clicks.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // The button draws nothing, so the text is drawn by hand at the position read before the
    // button, and only while it is visible.
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(f, f->FontSize, at, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                            text.data() + text.size());
    trace_item(WidgetKind::Label, text, {}, false, 0, std::nullopt, style);
    return clicks;
}

SidePanel::SidePanel(std::string_view id, float default_width, float min_width, float min_height)
    : min_width_(min_width), height_(std::max(room_below(), min_height)) {
    const std::string name(id);
    storage_ = ImGui::GetStateStorage();
    const ImGuiID child = ImGui::GetID(name.c_str());
    // The key comes from the child's id, so each panel keeps its own width.
    key_ = hash_text("side-panel-width", child);
    // Never wider than the space, so that its edge stays within reach.
    const float room = std::max(min_width, ImGui::GetContentRegionAvail().x - 12.0f);
    // On a panel's first frame nothing is stored yet, so default_width is used.
    width_ = std::clamp(storage_->GetFloat(key_, default_width), min_width, room);
    ImGui::BeginChild(child, ImVec2(width_, height_), false, ImGuiWindowFlags_NavFlattened);
}

SidePanel::~SidePanel() {
    // The edge is drawn in the parent on the same line, so the panel must be destroyed before
    // anything meant to sit right of it is drawn.
    ImGui::EndChild();
    // The separator line, dragged to resize.
    ImGui::SameLine(0.0f, 0.0f);
    const float grip = 8.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = std::max(1.0f, height_);
    ImGui::InvisibleButton("##side-panel-edge", ImVec2(grip, height));
    // A drag moves the edge from where it was when the drag began.
    const ImGuiID start_key = key_ + 1;
    // A drag adds the mouse's total move since the press (no lock threshold) to the width saved at
    // the press. Example: 200 at the press, dragged 35 px → 235.
    if (ImGui::IsItemActivated()) storage_->SetFloat(start_key, width_);
    // While dragging, the width is only floored at min_width; the next constructor clamps it to
    // the room. Otherwise the clamped width is written back, so a width cut by a narrower window
    // stays cut.
    if (ImGui::IsItemActive())
        storage_->SetFloat(key_, std::max(min_width_, storage_->GetFloat(start_key, width_) +
                                                          ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x));
    else storage_->SetFloat(key_, width_);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemActive()    ? ImGuiCol_SeparatorActive
                                            : ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered
                                                                     : ImGuiCol_Separator);
    // The line runs down the middle of the 8 px grip.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + grip * 0.5f, at.y), ImVec2(at.x + grip * 0.5f, at.y + height),
                                        colour);
    // Puts the caller's next item right of the edge.
    ImGui::SameLine(0.0f, 0.0f);
}

FillArea::FillArea(std::string_view id, float min_height) {
    const std::string name(id);
    // A width of 0 fills the remaining width; the height follows the same rule as SidePanel's.
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::max(room_below(), min_height)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
}

FillArea::~FillArea() { ImGui::EndChild(); }

bool begin_resizable_table(std::string_view id, std::span<const ResizableColumn> columns, float height) {
    // The table always has between 1 and kMaxTableColumns columns; spans with more are cut, and
    // columns past the span's end get default settings.
    const int count = static_cast<int>(std::clamp<std::size_t>(columns.size(), 1, kMaxTableColumns));
    // A low cell margin keeps a row button within the rows' fixed height: a
    // taller row would end past the scrolled content and be cut at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 1.0f));
    const bool open = begin_page_table(
        id, count, height, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollX);
    // Popped before the early return, so the style stack stays balanced whether the table opened
    // or not.
    ImGui::PopStyleVar();
    if (!open) return false;
    for (int i = 0; i < count; ++i) {
        const ResizableColumn column = static_cast<std::size_t>(i) < columns.size() ? columns[i] : ResizableColumn{};
        ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
        if (!column.clip) column_flags |= ImGuiTableColumnFlags_NoClip;
        ImGui::TableSetupColumn(nullptr, column_flags, column.initial_width);
        keep_column_min_width(i, column.min_width);
    }
    // Freezes no columns and one row: the header stays in view while the body scrolls.
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

void resizable_table_header_row() { begin_header_row(); }

}  // namespace qro::ui
