#pragma once
// The window on its database tab with a hand-made status: pages of small
// tables, and the commands the tab sent.

#include <string>
#include <vector>

#include "database/sql_text.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::test {

using orchestrator::Command;
using orchestrator::SharedStatus;

// A column: its name, whether it is in the primary key.
inline ColumnInfo column(std::string name, bool key = false) {
    ColumnInfo c;
    c.name = std::move(name);
    c.column_type = "int(11)";
    c.primary_key = key;
    return c;
}

inline TablePage page_of(std::vector<ColumnInfo> columns, std::vector<std::vector<std::string>> rows,
                         std::uint64_t total, std::uint64_t offset = 0, std::string table = "t",
                         std::string database = "tbccharacters") {
    TablePage page;
    page.database_name = std::move(database);
    page.table_name = std::move(table);
    page.rows.columns.clear();
    for (const ColumnInfo& c : columns) page.rows.columns.push_back(c.name);
    for (const auto& row : rows) page.rows.nulls.emplace_back(row.size(), false);
    page.columns = std::move(columns);
    page.rows.rows = std::move(rows);
    page.total = total;
    page.offset = offset;
    return page;
}

// A double-click on a cell; its field has the keyboard two frames later.
inline bool open_cell_edit(AppHarness& h, std::string_view cell) {
    // Half a second after any earlier double-click, as a person's hand is.
    h.frames(30);
    if (!h.ui.double_click(cell)) return false;
    h.frames(2);
    return true;
}

// Types into the open cell field after its text (selected when it opened).
inline void append_to_cell(AppHarness& h, std::string_view text) {
    h.ui.press_key(ImGuiKey_End);
    h.ui.type_text(text);
}

// The explorer tab with the database up and the given page shown.
struct ExplorerHarness {
    AppHarness h{{.start_word = "database"}};

    explicit ExplorerHarness(std::optional<TablePage> page = std::nullopt, bool db_up = true) {
        h.set_status([&](SharedStatus& s) {
            s.db_ok = db_up;
            s.held.db_context = db_up;
            s.table_list = {"tbccharacters", {"t"}};
            s.table_page = page;
        });
        if (page) h.app().explorer.table = page->table_name;
        h.app().explorer.tables_requested_for = h.app().explorer.database;
        h.frames(2);
        h.sent();
    }
    void set_page(TablePage page) {
        h.set_status([&](SharedStatus& s) { s.table_page = std::move(page); });
        h.frames(2);
    }
    std::vector<Command> sent() { return h.sent(); }
    bool open_edit(std::string_view cell) { return open_cell_edit(h, cell); }
    const ui::TraceItem* find(std::string_view text, int nth = 0, std::optional<ui::WidgetKind> kind = std::nullopt) {
        return h.ui.find(text, nth, kind);
    }
    bool click(std::string_view text, int nth = 0, std::optional<ui::WidgetKind> kind = std::nullopt) {
        return h.ui.click(text, nth, kind);
    }
};

// The statements sent, in order: the console's as typed, and those the
// orchestrator makes of the grid's writes of one record.
inline std::vector<std::string> statements(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const Command& c : commands) {
        if (const auto* e = std::get_if<Command::ExecuteStatement>(&c.value)) out.push_back(e->sql);
        if (const auto* u = std::get_if<Command::UpdateCell>(&c.value))
            out.push_back(database::build_update_statement(u->table, u->column, u->value, u->key));
        if (const auto* d = std::get_if<Command::DeleteRow>(&c.value))
            out.push_back(database::build_delete_statement(d->table, d->key));
        if (const auto* i = std::get_if<Command::InsertRow>(&c.value))
            out.push_back(database::build_insert_statement(i->table, i->columns, i->values));
    }
    return out;
}

inline std::vector<Command::LoadTablePage> page_loads(const std::vector<Command>& commands) {
    std::vector<Command::LoadTablePage> out;
    for (const Command& c : commands)
        if (const auto* e = std::get_if<Command::LoadTablePage>(&c.value)) out.push_back(*e);
    return out;
}

}  // namespace qro::test
