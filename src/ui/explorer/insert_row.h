#pragma once
// The "Nouvelle ligne" window: one field per column of the table shown when it
// opened; "Confirmer" sends the values (InsertRow), "Annuler" closes it.

#include <optional>
#include <string>
#include <vector>

#include "shared/records.h"
#include "ui/explorer/explorer_state.h"

namespace qro::ui {

struct ExplorerTab;
struct LauncherShell;

inline constexpr float kInsertFormMaxHeight = 360.0f;
// Three fields, however small the window.
inline constexpr float kInsertFormMinHeight = 90.0f;

struct InsertRowForm {
    std::optional<std::vector<std::string>> values;  // one per field; none: the window is closed
    std::optional<InsertTarget> target;              // the page shown when it opened
};

// Opens the form (or empties its fields) for the page's table.
void open_insert_row(InsertRowForm& form, const TablePage& page);
// The form's step of the data view: the window while the page shows the table
// it was opened for, then its answer. The form closes when another table shows.
void draw_insert_row_step(ExplorerTab& tab, LauncherShell& shell, const TablePage& page);

}  // namespace qro::ui
