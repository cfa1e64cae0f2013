#pragma once
// The "Nouvelle ligne" window: one field per column of the table shown when it
// opened; "Confirmer" sends one INSERT, "Annuler" closes it.

#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"
#include "ui/explorer/explorer_state.h"

namespace qro::ui {

struct LauncherApp;

inline constexpr float INSERT_FORM_MAX_HEIGHT = 360.0f;
inline constexpr float INSERT_FIELD_WIDTH = 260.0f;

// Opens the form (or empties its fields) for the page's table.
void open_insert_row(LauncherApp& app, const TablePage& page);
// The form's step of the data view: the window while the page shows the table
// it was opened for, then its answer. The form closes when another table shows.
void draw_insert_row_step(LauncherApp& app, const TablePage& page);

void draw_insert_row_window(const InsertTarget& target, std::vector<std::string>& values, bool& confirm,
                            bool& cancel);
void draw_insert_form_grid(const InsertTarget& target, std::vector<std::string>& values);
void draw_insert_form_fields(const InsertTarget& target, std::vector<std::string>& values);
void draw_insert_row_buttons(bool& confirm, bool& cancel);

// "INSERT INTO `t` (`a`,`b`) VALUES ('1','x')" over the non-empty values, or
// "INSERT INTO `t` () VALUES ()" when every value is empty.
std::string build_insert_statement(std::string_view table, const std::vector<ColumnInfo>& columns,
                                   const std::vector<std::string>& values);

}  // namespace qro::ui
