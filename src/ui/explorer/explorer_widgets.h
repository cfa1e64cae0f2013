#pragma once
// The database explorer's own widgets: its trees, clickable cells, the side
// panel the player resizes, the area filling the rest of the space and the
// tables whose columns the player resizes.

#include <span>
#include <string_view>

#include <imgui.h>

#include "ui/style.h"

namespace qro::ui {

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
// The body rows: page_table_rows; the end: end_page_table (ui/tables/page_table.h).

}  // namespace qro::ui
