#include "ui/explorer/data_grid.h"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "database/sql_text.h"
#include "ui/controls.h"
#include "ui/explorer/explorer_tab.h"
#include "ui/explorer/explorer_widgets.h"
#include "ui/explorer/grid_cells.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/page_table.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

constexpr float kGridRowHeight = 20.0f;
constexpr float kFilterFieldWidth = 320.0f;
// Marks the header of a primary-key column.
constexpr std::string_view kKeyMark = "◆ ";
// The rows of a page, as the orchestrator loads them.
constexpr std::uint64_t kGridPageRows = orchestrator::kExplorerPageRows;

// What a click in the grid asks for, carried out after the table.
struct GridRequests {
    std::optional<std::size_t> header;
    std::optional<std::size_t> delete_row;
    std::optional<Command::UpdateCell> update;
    ImGuiID field = 0;  // the open cell field, when drawn
};

bool page_has_key(const TablePage& page) {
    return std::ranges::any_of(page.columns, [](const ColumnInfo& c) { return c.primary_key; });
}

// The key of row `row` of the page, from its key cells' bytes (not the text
// shown: U+FFFD stands for any bad sequence), with its NULL flags when the page
// has them; none for a table without a key column.
std::optional<std::vector<KeyValue>> page_row_key(const TablePage& page, std::size_t row) {
    if (row >= page.rows.rows.size()) return std::nullopt;
    const std::vector<std::string> bytes = database::row_bytes(page.rows, row);
    std::vector<KeyValue> key = row < page.rows.nulls.size()
                                    ? database::record_key(page.columns, bytes, page.rows.nulls[row])
                                    : database::record_key(page.columns, bytes);
    if (key.empty()) return std::nullopt;
    return key;
}

// The order after a click on the header of `column`: none, ascending,
// descending, none again; another column starts ascending.
std::optional<GridSort> next_sort(const std::optional<GridSort>& sort, std::string_view column) {
    if (!sort || sort->column != column) return GridSort{std::string(column), true};
    if (sort->ascending) return GridSort{std::string(column), false};
    return std::nullopt;
}

// A column header: the key mark, the name, " ▲" or " ▼" when sorted on it.
std::string header_caption(const ColumnInfo& column, const std::optional<GridSort>& sort) {
    std::string_view mark;
    if (sort && sort->column == column.name) mark = sort->ascending ? " ▲" : " ▼";
    return fmt::format("{}{}{}", column.primary_key ? kKeyMark : "", column.name, mark);
}

// "{first}–{last} / {total} lignes au total" ("1–1 / 1 ligne au total").
std::string page_range_text(const TablePage& page) {
    const std::uint64_t rows = page.rows.rows.size();
    const std::uint64_t last =
        page.offset > page.total || page.total - page.offset < rows ? page.total : page.offset + rows;
    return fmt::format("{}–{} / {}", page.offset + 1, last,
                       util::count_of(page.total, "ligne au total", "lignes au total"));
}

// Whether the open edit stands for this cell: the record and column it was
// opened on, wherever the record now sits on the page.
bool is_edited_cell(const CellEdit& edit, const TablePage& page, std::size_t column,
                    const std::optional<std::vector<KeyValue>>& row_key) {
    return edit.text && column < page.columns.size() && page.columns[column].name == edit.column_name && row_key &&
           *row_key == edit.key;
}

void draw_editable_cell(CellEdit& edit, const TablePage& page, bool has_key, std::size_t r, std::size_t c,
                        const std::optional<std::vector<KeyValue>>& row_key, GridRequests& requests) {
    const std::string& value = page.rows.rows[r][c];
    if (!is_edited_cell(edit, page, c, row_key)) {
        const LabelClicks clicks =
            clickable_label(one_line(value), Font::Body, ImVec2(ImGui::GetContentRegionAvail().x, 0.0f));
        if (clicks.double_clicked && has_key) {
            // A double-click elsewhere drops the open edit unsent.
            if (auto key = page_row_key(page, r))
                edit =
                    CellEdit{r, c, value, page.database_name, page.table_name, std::move(*key), page.columns[c].name};
        }
        return;
    }
    edit.row = r;
    edit.column = c;
    // The field takes the keyboard back whenever it lost it, but not in the
    // frames of a click: the toolkit gives the focus in the next frame, which
    // would take it from the button or cell being clicked and cancel its click.
    const bool clicking = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    const bool has_keyboard = active_id() == ImGui::GetID("##cell_edit");
    // The field covers the part of the cell in view: the toolkit scrolls a
    // field given the keyboard until it shows whole, which would push the
    // grid sideways and hide the ✖ column.
    const ScreenRect view = window_clip_rect();
    const float left = std::max(ImGui::GetCursorScreenPos().x, view.min.x);
    const float right = std::min(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x, view.max.x);
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    const TextFieldEvents events = text_field(
        "##cell_edit", *edit.text, {.width = std::max(right - left, 1.0f), .take_focus = !clicking && !has_keyboard});
    requests.field = last_item_id();
    // Enter reaches the field even in the frame in which it takes the focus.
    if (events.entered || key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) {
        if (*edit.text != value)
            requests.update = Command::UpdateCell{edit.database, edit.table, edit.key, edit.column_name, *edit.text};
        edit.text.reset();
    } else if (events.escaped || key_pressed(ImGuiKey_Escape)) {
        edit.text.reset();
    }
}

void show_data_grid(DataGrid& grid, const TablePage& page, bool has_key, GridRequests& requests) {
    const std::size_t column_count = page.columns.size();
    const ColumnRange shown = draw_column_groups("grid_columns", column_count, kMaxTableColumns - 1);
    std::vector<ResizableColumn> columns{{.initial_width = 100, .min_width = 28, .clip = false}};
    for (std::size_t i = 0; i < std::max<std::size_t>(shown.size(), 1); ++i)
        columns.push_back({.initial_width = 100, .min_width = 70, .clip = true});

    // Each table keeps its own column widths.
    ImGui::PushID(page.database_name.c_str());
    ImGui::PushID(page.table_name.c_str());
    if (begin_resizable_table("explorer_grid", columns, 0)) {
        // Row buttons and fields low enough for the row height.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 1.0f));
        resizable_table_header_row();
        for (std::size_t c = shown.begin; c < shown.end; ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(1 + c - shown.begin));
            ImGui::PushID(static_cast<int>(c));
            if (clickable_label(header_caption(page.columns[c], grid.sort), Font::Strong).clicked) requests.header = c;
            ImGui::PopID();
        }
        const bool editing_here =
            grid.edit.text && grid.edit.database == page.database_name && grid.edit.table == page.table_name;
        page_table_rows(page.rows.rows.size(), kGridRowHeight, [&](std::size_t r) {
            ImGui::TableSetColumnIndex(0);
            if (has_key && button("✖", {.hover = "Supprimer la ligne", .small = true})) requests.delete_row = r;
            const std::optional<std::vector<KeyValue>> row_key =
                editing_here ? page_row_key(page, r) : std::optional<std::vector<KeyValue>>();
            const std::size_t end = std::min(shown.end, page.rows.rows[r].size());
            for (std::size_t c = shown.begin; c < end; ++c) {
                ImGui::TableSetColumnIndex(static_cast<int>(1 + c - shown.begin));
                ImGui::PushID(static_cast<int>(c));
                draw_editable_cell(grid.edit, page, has_key, r, c, row_key, requests);
                ImGui::PopID();
            }
        });
        ImGui::PopStyleVar();
        end_page_table();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Starts the next item of a wrapping bar; with `separated`, a separator line
// comes before it unless it starts a new line.
void bar_item(WrapRow& row, float width, bool separated = false) {
    constexpr float kSeparatorWidth = 13.0f;
    row.next(width + (separated ? kSeparatorWidth : 0.0f));
    const bool same_line = ImGui::GetCursorScreenPos().y < ImGui::GetItemRectMax().y;
    if (separated && same_line) vertical_separator();
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

void draw_page_filter_bar(ExplorerTab& tab, LauncherShell& shell, const TablePage& page, bool has_key) {
    // One row, wrapped where the workspace is too narrow for it.
    WrapRow row;
    constexpr std::string_view kFilterLabel = "Filtre (clause WHERE)";
    bar_item(row, text_width(kFilterLabel));
    ImGui::AlignTextToFramePadding();
    label(kFilterLabel, {.wrap = false});
    bar_item(row, kFilterFieldWidth);
    const TextFieldEvents filter = text_field("##explorer_filter", tab.grid.filter,
                                              {.width = kFilterFieldWidth, .hint = "ex. level > 10 AND race = 1"});
    bar_item(row, button_width("Appliquer"));
    if (button("Appliquer") || filter.entered) request_table_page(tab, shell, 0);

    bar_item(row, button_width("◀ Précédent"), true);
    if (button("◀ Précédent", {.enabled = page.offset != 0}))
        request_table_page(tab, shell, page.offset < kGridPageRows ? 0 : page.offset - kGridPageRows);
    const std::string range = page_range_text(page);
    bar_item(row, text_width(range));
    ImGui::AlignTextToFramePadding();
    label(range, {.wrap = false});
    const bool more = page.offset < page.total && page.total - page.offset > kGridPageRows;
    bar_item(row, button_width("Suivant ▶"));
    if (button("Suivant ▶", {.enabled = more})) request_table_page(tab, shell, page.offset + kGridPageRows);

    bar_item(row, button_width("Insérer une ligne"), true);
    if (button("Insérer une ligne", {.enabled = has_key})) open_insert_row(tab.insert_row, page);
}

// Why the page or table list did not load, then the last statement's error.
void draw_explorer_errors(const SharedStatus& status) {
    if (status.browse_error) label(*status.browse_error, {.colour = kErrorRed});
    const auto* error = status.sql_outcome ? std::get_if<SqlOutcome::Error>(&status.sql_outcome->value) : nullptr;
    if (error) label(error->text, {.colour = kErrorRed});
}

}  // namespace

void draw_table_data_view(ExplorerTab& tab, LauncherShell& shell, const SharedStatus& status) {
    if (!status.table_page || !page_answers(tab, *status.table_page)) {
        draw_explorer_errors(status);
        // An open form stays for its own table until the chosen one's page shows.
        if (status.table_page) draw_insert_row_step(tab, shell, *status.table_page);
        return;
    }
    const TablePage& page = *status.table_page;
    const bool has_key = page_has_key(page);
    // While a cell is edited its field holds the toolkit's active item, which
    // would swallow a click on the bar above it: a click lets go of it first
    // (the field takes the keyboard back after the click).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID field_key = ImGui::GetID("cell_edit_field");
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && active_id() != 0 &&
        active_id() == static_cast<ImGuiID>(storage->GetInt(field_key, 0)))
        clear_active_id();
    draw_page_filter_bar(tab, shell, page, has_key);
    if (!has_key)
        label(
            "Table sans clé primaire : modification désactivée dans la grille (utilisez l'onglet Requête SQL ou "
            "HeidiSQL).",
            {.colour = kAmber});
    draw_explorer_errors(status);
    draw_insert_row_step(tab, shell, page);

    GridRequests requests;
    show_data_grid(tab.grid, page, has_key, requests);
    storage->SetInt(field_key, static_cast<int>(requests.field));

    if (requests.header && *requests.header < page.columns.size()) {
        tab.grid.sort = next_sort(tab.grid.sort, page.columns[*requests.header].name);
        request_table_page(tab, shell, 0);
    }
    if (requests.update) send_explorer_write(tab, shell, Command{std::move(*requests.update)});
    if (requests.delete_row) {
        if (auto key = page_row_key(page, *requests.delete_row)) {
            // The detail is the statement the orchestrator will run.
            const std::string statement = database::build_delete_statement(page.table_name, *key);
            shell.pending_confirm = PendingConfirm{
                .title = "Supprimer cette ligne ?",
                .message = "La ligne sera supprimée définitivement de la table.",
                .detail = std::string(util::first_characters(statement, kConfirmSqlCharacters)),
                .on_confirm =
                    [&tab, command = Command{Command::DeleteRow{page.database_name, page.table_name, std::move(*key)}}](
                        LauncherShell& confirmed_in) mutable {
                        send_explorer_write(tab, confirmed_in, std::move(command));
                    }};
        }
    }
}

}  // namespace qro::ui
