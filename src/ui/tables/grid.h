#pragma once
// A grid of labelled rows: columns sized to their content, the given spacing,
// optionally striped (rows of odd index shaded, the first row being row 0).

#include <string_view>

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

}  // namespace qro::ui
