#pragma once
// The database explorer's state kept in the application object.

#include <cstdint>
#include <optional>
#include <string>

namespace qro::ui {

// The grid's order: a column, ascending or descending.
struct GridSort {
    std::string column;
    bool ascending = true;
    friend bool operator==(const GridSort&, const GridSort&) = default;
};

// The grid cell being edited; no edit while `text` is absent.
struct CellEdit {
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::optional<std::string> text;
    friend bool operator==(const CellEdit&, const CellEdit&) = default;
};

// The explorer's sub-view; any value past TableStructure shows the console.
enum class ExplorerView : std::uint8_t { TableData = 0, TableStructure = 1, SqlConsole = 2 };

}  // namespace qro::ui
