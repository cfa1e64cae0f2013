/*
 * Draws the SQL console view: the editor, two run buttons chosen by whether
 * database::is_read_only_statement calls the text a read, a history combo, and the last outcome
 * from the shared status. A read is sent at once as RunQuery and joins the history right away. A
 * write only sets shell.pending_confirm; its callback later records the statement and sends
 * ExecuteStatement through send_explorer_write. Results come from status.sql_outcome rather than
 * from the console, and a wide result is shown one column group at a time.
 */
#include "ui/explorer/sql_console.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "database/sql_text.h"
#include "ui/controls.h"
#include "ui/explorer/explorer_tab.h"
#include "ui/explorer/explorer_widgets.h"
#include "ui/explorer/grid_cells.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/page_table.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

std::string_view history_caption(std::string_view entry) {
    // With no newline, find gives npos and substr keeps the whole entry.
    std::string_view line = entry.substr(0, entry.find('\n'));
    // A CR is dropped only when a newline followed it: "SELECT 1\r\nFROM t" gives "SELECT 1".
    if (line.size() < entry.size() && line.ends_with('\r')) line.remove_suffix(1);
    // The result views into entry, so the entry must outlive it; the history menu formats it into
    // a new string at once.
    return util::first_characters(line, kSqlHistoryCaptionCharacters);
}

void remember_statement(SqlConsole& console, std::string statement) {
    // Duplicates are kept: running the same statement twice adds two entries.
    console.history.push_back(std::move(statement));
    // Trims from the front so the newest kSqlHistoryKept remain; with 201 entries, the oldest is
    // erased.
    if (console.history.size() > kSqlHistoryKept)
        console.history.erase(
            console.history.begin(),
            console.history.begin() + static_cast<std::ptrdiff_t>(console.history.size() - kSqlHistoryKept));
}

namespace {

void draw_sql_history_menu(std::string& editor_text, const std::vector<std::string>& history) {
    const std::size_t shown = std::min(history.size(), kSqlHistoryShown);
    for (std::size_t n = 0; n < shown; ++n) {
        // Newest first: n = 0 is the last entry, and at most kSqlHistoryShown are offered.
        const std::size_t index = history.size() - 1 - n;
        // Entries may read alike: each item has its own id.
        if (combo_item(fmt::format("{}##hist{}", history_caption(history[index]), index), false))
            editor_text = history[index];
    }
}

// Why a run button may not act with this statement, or nothing.
std::string_view run_refusal(bool reading_button, bool read, std::string_view text, bool db_up) {
    // Checked in order: database down first, then blank text, then the wrong button for the
    // statement.
    if (!db_up) return kDatabaseDown;
    if (util::trim(text).empty()) return "Écrivez d'abord une instruction.";
    if (reading_button && !read)
        return "Cette instruction n'est pas une lecture (SELECT, SHOW, DESCRIBE, EXPLAIN) : utilisez « Exécuter "
               "(écriture) ».";
    if (!reading_button && read) return "Cette instruction ne fait que lire : utilisez « Exécuter (lecture) ».";
    // An empty text means no refusal.
    return "";
}

void draw_sql_console_actions(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    SqlConsole& console = tab.console;
    // Classified once per frame for both buttons. One needs read and the other needs !read, so at
    // most one is enabled.
    const bool read = database::is_read_only_statement(console.editor_text);
    if (button("Exécuter (lecture)", {.enabled = read && status.db_ok,
                                      .hover_disabled = run_refusal(true, read, console.editor_text, status.db_ok)})) {
        // Recorded as typed, untrimmed, before the query is sent.
        remember_statement(console, console.editor_text);
        send_command(shell, Command{Command::RunQuery{tab.database, console.editor_text}});
    }
    ImGui::SameLine();
    // Blank text is refused here explicitly; the read button relies on the read check alone.
    const bool writable = !read && status.db_ok && !util::trim(console.editor_text).empty();
    if (button("Exécuter (écriture)", {.enabled = writable,
                                       .hover_disabled = run_refusal(false, read, console.editor_text, status.db_ok),
                                       .colour = kAmber})) {
        // It joins the history once confirmed: a cancelled statement never ran.
        shell.pending_confirm = PendingConfirm{
            .title = "Exécuter cette instruction d'écriture ?",
            .message = "Elle modifie la base de manière définitive. Faites une sauvegarde en cas de doute.",
            .detail = std::string(util::first_characters(console.editor_text, kConfirmSqlCharacters)),
            .on_confirm = [&tab, database = tab.database, sql = console.editor_text](LauncherShell& confirmed_in) {
                // database and sql were copied when the button was clicked, so the statement run
                // is the one the click was for, even if the editor or tree changed since. tab is
                // held by reference and must outlive the pending confirmation.
                remember_statement(tab.console, sql);
                send_explorer_write(tab, confirmed_in, Command{Command::ExecuteStatement{database, sql}});
            }};
    }
    // The combo is drawn only when there is history to pick from.
    if (!console.history.empty()) {
        ImGui::SameLine();
        if (begin_combo("##sql_hist", "Historique")) {
            draw_sql_history_menu(console.editor_text, console.history);
            end_combo();
        }
    }
}

void show_sql_result_table(std::size_t column_count, const SqlRows& rows) {
    // Groups of kMaxTableColumns, the most that begin_resizable_table will set up.
    const ColumnRange shown = draw_column_groups("sql_result_columns", column_count, kMaxTableColumns);
    // At least one column setting, so the table never has zero columns.
    const std::vector<ResizableColumn> columns(std::max<std::size_t>(shown.size(), 1),
                                               ResizableColumn{.initial_width = 100, .min_width = 60, .clip = true});
    // The body shrinks to its rows when they fit, else scrolls within the
    // space left but at least 200 high.
    const float content = kTableHeaderHeight + static_cast<float>(rows.rows.size()) * kSqlResultRowHeight +
                          ImGui::GetStyle().ScrollbarSize;
    const float room = room_below();
    const float height = content <= room ? content : std::max(room, kSqlResultMinScrollHeight);
    if (!begin_resizable_table("sql_result", columns, height)) return;
    resizable_table_header_row();
    // Bounded by the row's real columns too, since column_count is raised to 1 even when the
    // result names no columns.
    for (std::size_t c = shown.begin; c < shown.end && c < rows.columns.size(); ++c) {
        ImGui::TableSetColumnIndex(static_cast<int>(c - shown.begin));
        label(rows.columns[c], {.font = Font::Strong, .wrap = false});
    }
    page_table_rows(rows.rows.size(), kSqlResultRowHeight, [&](std::size_t r) {
        const std::vector<std::string>& row = rows.rows[r];
        // A row shorter than the header leaves its last cells empty.
        for (std::size_t c = shown.begin; c < shown.end && c < row.size(); ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(c - shown.begin));
            label(one_line(row[c]), {.wrap = false});
        }
    });
    // Reached only when the table opened.
    end_page_table();
}

void draw_sql_outcome(const SharedStatus& status) {
    // Nothing is drawn before the first outcome arrives.
    if (!status.sql_outcome) return;
    const auto& outcome = status.sql_outcome->value;
    // Only these three kinds of outcome are drawn; any other draws nothing.
    if (const auto* affected = std::get_if<SqlOutcome::Affected>(&outcome)) {
        label(util::count_of(affected->count, "ligne affectée", "lignes affectées"), {.colour = kGreen});
    } else if (const auto* error = std::get_if<SqlOutcome::Error>(&outcome)) {
        label(error->text, {.colour = kErrorRed});
    } else if (const auto* rows = std::get_if<SqlOutcome::Rows>(&outcome)) {
        label(util::count_of(rows->rows.rows.size(), "ligne", "lignes") +
              (rows->rows.truncated ? " (tronqué à 500)" : ""));
        show_sql_result_table(std::max<std::size_t>(rows->rows.columns.size(), 1), rows->rows);
    }
}

}  // namespace

void draw_sql_console(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    SqlConsole& console = tab.console;
    // Five rows of the monospace font, plus frame padding above and below.
    const float editor_height =
        font_size(Font::Mono) * static_cast<float>(kSqlEditorRows) + ImGui::GetStyle().FramePadding.y * 2.0f;
    text_field("##sql_editor", console.editor_text,
               {.font = Font::Mono, .multiline_height = editor_height, .code = true});
    // Drawn after the editor, so the buttons judge the text as edited in this frame.
    draw_sql_console_actions(tab, shell, status);
    draw_sql_outcome(status);
}

}  // namespace qro::ui
