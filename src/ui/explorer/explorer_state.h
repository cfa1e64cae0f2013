#pragma once
// The database explorer's records: the grid's order, the cell being edited,
// the sub-view, and the target of the "Nouvelle ligne" form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/records.h"

namespace qro::ui {

// The grid's order: a column, ascending or descending.
struct GridSort {
    std::string column;
    bool ascending = true;
    friend bool operator==(const GridSort&, const GridSort&) = default;
};

// The grid cell being edited; no edit while `text` is absent.
//
// `row` and `column` are where the cell was when the edit began. The edit also
// keeps the record it was opened on (database, table, the row's key and the
// column's name): after a reload, paging or sorting the field shows only on
// that record, and Enter writes that record or nothing.
struct CellEdit {
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::optional<std::string> text;
    std::string database;
    std::string table;
    std::vector<KeyValue> key;
    std::string column_name;
    friend bool operator==(const CellEdit&, const CellEdit&) = default;
};

// The explorer's sub-view; any value past TableStructure shows the console.
enum class ExplorerView : std::uint8_t { TableData = 0, TableStructure = 1, SqlConsole = 2 };

// Where the open "Nouvelle ligne" form inserts: the page shown when it opened.
struct InsertTarget {
    std::string database;
    std::string table;
    std::vector<ColumnInfo> columns;
    friend bool operator==(const InsertTarget&, const InsertTarget&) = default;
};

}  // namespace qro::ui
