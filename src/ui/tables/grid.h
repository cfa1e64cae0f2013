#pragma once
// A grid of labelled rows: columns sized to their content, the given spacing,
// optionally striped (rows of odd index shaded, the first row being row 0).

#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace qro::ui {

struct GridOptions {
    ImVec2 spacing{8.0f, 6.0f};
    bool striped = false;
    // Scrolls both ways within the rest of the space, its first row kept in
    // view: its columns keep the width of their content however narrow the window.
    bool scroll = false;
};
bool begin_grid(std::string_view id, int columns, const GridOptions& options = {});
void end_grid();

// One column of a row that must fit a width: how wide its content is and,
// for a column whose texts may be cut ("…", whole on hover), the width it
// keeps at least.
struct FitColumn {
    float natural = 0;
    float floor = 0;
    bool cut = false;
};
// The width each column's content may take for the columns, `spacing` apart,
// to fit in `available`: the columns that may be cut give up width, the widest
// first, down to their floor; the others keep their natural width. So a long
// title never pushes the buttons and headers beside it out of view.
std::vector<float> fit_columns(std::span<const FitColumn> columns, float available, float spacing);

}  // namespace qro::ui
