#pragma once
// A page table: striped (the first, third, fifth … body rows shaded), a header
// row 22 high with strong captions, scrolling by itself within its height.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include <imgui.h>

namespace qro::ui {

// A page table of `columns` columns scrolling by itself within `height` (0: the
// rest of the space). Rows should share one height for the clipper.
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
// The header row alone, kTableHeaderHeight high; the stripes start with the
// first body row.
void begin_header_row();
// How wide the texts of column `cut` may be drawn for the table to fit the
// width left on the page, given the widest content of each column: the other
// columns keep their content and their minimum, and the cut one its minimum
// at least. Its longer texts are cut ("…", whole on hover), so that a long
// label never pushes the columns after it, their headers and buttons, out of view.
float page_cut_width(std::span<const PageColumn> columns, std::span<const float> content, std::size_t cut);
// The height of a page table of `rows` rows of one height: all of them when
// they fit in the space left, else that space but at least `min_scroll`.
float page_table_height(std::size_t rows, float row_height, float min_scroll = 200.0f);
// The body rows, each `row_height` high; only those in view are drawn.
// `draw_row` fills one row's cells (ImGui::TableSetColumnIndex or TableNextColumn).
void page_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row);
// The row being drawn shows the selection background behind all its cells.
void mark_row_selected();

}  // namespace qro::ui
