#pragma once
// What the explorer's two grids share: a cell's text on one line, and the
// groups of columns of a table wider than the toolkit's tables.

#include <cstddef>
#include <string>
#include <string_view>

namespace qro::ui {

// The characters of a cell drawn at most: a column is never wider than this.
inline constexpr std::size_t kCellCharactersShown = 400;

// A cell's text on one line: line breaks and tabs as blanks, cut after
// kCellCharactersShown characters (the cell clips it earlier anyway).
std::string one_line(std::string_view text);

// The columns [begin, end) shown of a table of `count` columns. Up to
// `per_group` columns the table shows them all and nothing is drawn; beyond,
// a row of column groups ("Colonnes :", "1–63", "64–126" …) picks the group
// shown, kept by the toolkit under `id`.
struct ColumnRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};
ColumnRange draw_column_groups(std::string_view id, std::size_t count, std::size_t per_group);

}  // namespace qro::ui
