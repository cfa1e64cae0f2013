#pragma once
// The "Données" view: one page of the chosen table with its filter bar,
// paging, sorting on one column, cells edited in place, rows deleted through
// the confirmation window, and the "Nouvelle ligne" form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/status.h"
#include "ui/explorer/explorer_state.h"

namespace qro::ui {

struct LauncherApp;

inline constexpr float GRID_ROW_HEIGHT = 20.0f;
inline constexpr float FILTER_FIELD_WIDTH = 320.0f;
// Marks the header of a primary-key column.
inline constexpr std::string_view KEY_MARK = "◆ ";

void draw_table_data_view(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_page_filter_bar(LauncherApp& app, const TablePage& page, bool has_key);

// The row's key filter, the key conditions joined by " AND "; none for a table
// without a key column. With the row's NULL flags a text key cell is always
// quoted as text (the word null included).
std::optional<std::string> build_primary_key_filter(const std::vector<ColumnInfo>& columns,
                                                    const std::vector<std::string>& row);
std::optional<std::string> build_primary_key_filter(const std::vector<ColumnInfo>& columns,
                                                    const std::vector<std::string>& row,
                                                    const std::vector<bool>& nulls);
// The filter of row `row` of the page, from its key cells' bytes, with its NULL
// flags when the page has them.
std::optional<std::string> page_row_filter(const TablePage& page, std::size_t row);

std::string build_update_statement(std::string_view table, std::string_view column, std::string_view text,
                                   std::string_view key_filter);
std::string build_delete_statement(std::string_view table, std::string_view key_filter);

// The order after a click on the header of `column`: none, ascending,
// descending, none again; another column starts ascending.
std::optional<GridSort> next_sort(const std::optional<GridSort>& sort, std::string_view column);
// A column header: the key mark, the name, " ▲" or " ▼" when sorted on it.
std::string header_caption(const ColumnInfo& column, const std::optional<GridSort>& sort);
// "{first}–{last} / {total} lignes au total".
std::string page_range_text(const TablePage& page);

}  // namespace qro::ui
