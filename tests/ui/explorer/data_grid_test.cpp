// The data grid: paging, sorting, cell edits, row deletion, key filters, wide
// tables.

#include "ui/explorer/data_grid.h"

#include <gtest/gtest.h>

#include "database/sql_text.h"
#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

using ui::WidgetKind;
using Strings = std::vector<std::string>;

// Three rows under a key column id and a name column. O'Brien carries a quote for the escaping
// tests and is the row with key 2. By default total and offset describe one complete first page.
TablePage people(std::uint64_t total = 3, std::uint64_t offset = 0) {
    return page_of({column("id", true), column("name")}, {{"1", "Ann"}, {"2", "O'Brien"}, {"3", "Zoé"}}, total, offset);
}

TEST(DataGrid, RangeLabelAndPagingButtons) {
    // The label reads offset+1 to offset+rows over total. For example, 400 and 30 give 401–430,
    // and an empty table gives 1–0. Précédent is enabled when the offset is above 0, and Suivant
    // when offset+rows is below total, so 200+200 of 400 leaves Suivant greyed. A total of 0 or 1
    // takes the singular ligne.
    struct Case {
        std::uint64_t total, offset;
        std::size_t rows;
        std::string label;
        bool previous, next;
    } cases[] = {
        {0, 0, 0, "1–0 / 0 ligne au total", false, false},
        {1, 0, 1, "1–1 / 1 ligne au total", false, false},
        {430, 400, 30, "401–430 / 430 lignes au total", true, false},
        {500000, 200, 200, "201–400 / 500000 lignes au total", true, true},
        {400, 200, 200, "201–400 / 400 lignes au total", true, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> rows(c.rows, {"1", "x"});
        ExplorerHarness e(page_of({column("id", true), column("name")}, rows, c.total, c.offset));
        EXPECT_NE(e.find(c.label, 0, WidgetKind::Label), nullptr) << c.label;
        EXPECT_EQ(e.find("◀ Précédent")->enabled, c.previous) << c.label;
        EXPECT_EQ(e.find("Suivant ▶")->enabled, c.next) << c.label;
        EXPECT_TRUE(e.find("Suivant ▶")->visible) << "the bar wraps rather than hide its end";
    }
}

// The page stays at offset 100 because no new page arrives. Suivant asks for 300 (a step of 200),
// while Précédent from 100 cannot go below 0 and asks for 0. The bare e.sent() first drops what
// typing the filter sent, so that exactly three loads are counted.
TEST(DataGrid, PagingSendsTheTypedFilterAndTheOrder) {
    ExplorerHarness e(people(1000, 100));
    e.h.app().explorer.grid.sort = ui::GridSort{"name", false};
    ASSERT_TRUE(e.h.ui.type_into("##explorer_filter", "id > 5"));
    e.sent();
    ASSERT_TRUE(e.click("Suivant ▶"));
    ASSERT_TRUE(e.click("◀ Précédent"));
    ASSERT_TRUE(e.click("Appliquer"));
    const auto loads = page_loads(e.sent());
    ASSERT_EQ(loads.size(), 3u);
    const Command::SortOrder order{"name", false};
    EXPECT_EQ(loads[0], (Command::LoadTablePage{"tbccharacters", "t", "id > 5", order, 300}));
    EXPECT_EQ(loads[1].offset, 0u) << "from 100, one page back is the start";
    EXPECT_EQ(loads[2].offset, 0u);
    EXPECT_EQ(loads[2].filter, "id > 5");
}

// The key column is marked ◆. Each click moves id through ascending ▲, descending ▼ and unsorted,
// and reloads from offset 0 with a sort only while one is set. Clicking name afterwards sorts it
// ascending and leaves id unmarked.
TEST(DataGrid, HeaderClicksCycleTheOrder) {
    ExplorerHarness e(people());
    const std::string marks[] = {"◆ id ▲", "◆ id ▼", "◆ id"};
    std::string caption = "◆ id";
    for (const std::string& mark : marks) {
        ASSERT_TRUE(e.click(caption));
        caption = mark;
        EXPECT_NE(e.find(mark), nullptr) << mark;
        const auto loads = page_loads(e.sent());
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].offset, 0u);
        EXPECT_EQ(loads[0].sort.has_value(), mark != "◆ id");
    }
    ASSERT_TRUE(e.click("◆ id"));
    ASSERT_TRUE(e.click("name"));
    EXPECT_NE(e.find("name ▲"), nullptr);
    EXPECT_NE(e.find("◆ id"), nullptr);
}

// Any case of NULL writes SQL NULL, and typing replaces the preselected text. For the others, End
// keeps O'Brien and the typed text is appended: x'y gives 'O\'Brienx\'y', and one backslash gives
// 'O\'Brien\\'. The row is always named by id='2' with LIMIT 1, and the field closes.
TEST(DataGrid, EnterWritesTheEditedCellOnce) {
    struct Case {
        std::string typed;
        std::string literal;
    } cases[] = {{"NULL", "NULL"}, {"Null", "NULL"}, {"x'y", "'O\\'Brienx\\'y'"}, {"\\", "'O\\'Brien\\\\'"}};
    for (const Case& c : cases) {
        ExplorerHarness e(people());
        ASSERT_TRUE(e.open_edit("O'Brien"));
        ASSERT_TRUE(e.h.app().explorer.grid.edit.text);
        // The field opens with its text selected: typing replaces it, End keeps it.
        e.h.frame();
        if (c.literal != "NULL") e.h.ui.press_key(ImGuiKey_End);
        e.h.ui.type_text(c.typed);
        e.h.ui.press_key(ImGuiKey_Enter);
        EXPECT_EQ(statements(e.sent()),
                  std::vector<std::string>{"UPDATE `t` SET `name`=" + c.literal + " WHERE `id`='2' LIMIT 1"})
            << c.typed;
        EXPECT_FALSE(e.h.app().explorer.grid.edit.text);
    }
}

// Enter on unchanged text and Escape after typing both close the field without sending, and the
// cell shows Ann again.
TEST(DataGrid, EnterWithoutChangeAndEscapeSendNothing) {
    for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Escape}) {
        ExplorerHarness e(people());
        ASSERT_TRUE(e.open_edit("Ann"));
        if (key == ImGuiKey_Escape) {
            e.h.frame();
            e.h.ui.type_text("changed");
        }
        e.h.ui.press_key(key);
        EXPECT_TRUE(e.sent().empty());
        EXPECT_FALSE(e.h.app().explorer.grid.edit.text);
        EXPECT_NE(e.find("Ann"), nullptr);
    }
}

// The edit follows the record's key, not its row position. A page without id 2 shows no field, and
// Enter there writes nothing. When id 2 comes back as the first row, the field sits above Ann and
// still holds the appended "!".
TEST(DataGrid, AnEditFollowsItsRecordAcrossPagesAndWritesNoOther) {
    ExplorerHarness e(people(600));
    ASSERT_TRUE(e.open_edit("O'Brien"));
    e.h.frame();
    append_to_cell(e.h, "!");
    // The next page does not hold the record: no field, Enter writes nothing.
    e.set_page(page_of({column("id", true), column("name")}, {{"201", "Bob"}, {"202", "Cid"}}, 600, 200));
    EXPECT_EQ(e.find("##cell_edit", 0, WidgetKind::TextField), nullptr);
    e.h.ui.press_key(ImGuiKey_Enter);
    EXPECT_TRUE(e.sent().empty());
    // Back on a page where the record now sits first: the field is there.
    e.set_page(page_of({column("id", true), column("name")}, {{"2", "O'Brien"}, {"1", "Ann"}}, 600));
    const ui::TraceItem* field = e.find("##cell_edit", 0, WidgetKind::TextField);
    ASSERT_NE(field, nullptr);
    EXPECT_LT(field->min.y, e.find("Ann")->min.y);
    e.h.ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(statements(e.sent()),
              std::vector<std::string>{"UPDATE `t` SET `name`='O\\'Brien!' WHERE `id`='2' LIMIT 1"});
}

// With a cell open, the Suivant click still reaches the bar and sends one load. Clicking the
// filter field does not take the keyboard away from the cell, so the typed y ends the edit text
// and the filter stays empty.
TEST(DataGrid, WhileACellIsEditedClicksReachTheBarAndTypingStaysInTheCell) {
    ExplorerHarness e(people(600));
    ASSERT_TRUE(e.open_edit("Ann"));
    e.h.ui.press_key(ImGuiKey_End);
    ASSERT_TRUE(e.click("Suivant ▶"));
    EXPECT_EQ(page_loads(e.sent()).size(), 1u);
    ASSERT_TRUE(e.click("##explorer_filter", 0, WidgetKind::TextField));
    e.h.frames(3);
    e.h.ui.type_text("y");
    EXPECT_TRUE(e.h.app().explorer.grid.edit.text->ends_with("y"));
    EXPECT_TRUE(e.h.app().explorer.grid.filter.empty());
}

// A double-click on Zoé replaces the open edit without writing Ann's typed text. The new edit
// holds row index 2 with its original text.
TEST(DataGrid, AnotherDoubleClickDropsTheOpenEdit) {
    ExplorerHarness e(people());
    ASSERT_TRUE(e.open_edit("Ann"));
    e.h.ui.type_text("zzz");
    ASSERT_TRUE(e.open_edit("Zoé"));
    EXPECT_EQ(e.h.app().explorer.grid.edit.text, "Zoé");
    EXPECT_EQ(e.h.app().explorer.grid.edit.row, 2u);
    EXPECT_NE(e.find("Ann"), nullptr);
    EXPECT_TRUE(e.sent().empty());
}

// Another confirmation is already pending and must be replaced. ✖ number 1 is O'Brien's row (key
// 2). Nothing is sent before the answer, and after Confirmer the only command is the DeleteRow
// carrying that key.
TEST(DataGrid, DeletionGoesThroughTheConfirmation) {
    ExplorerHarness e(people());
    e.h.app().pending_confirm = test::other_confirmation();
    ASSERT_EQ(e.h.ui.hover("✖", 1), "Supprimer la ligne");
    ASSERT_TRUE(e.click("✖", 1));
    EXPECT_TRUE(e.sent().empty());
    ASSERT_TRUE(e.h.app().pending_confirm);
    EXPECT_EQ(e.h.app().pending_confirm->message, "La ligne sera supprimée définitivement de la table.");
    // The detail is the statement the orchestrator will make of the record's key.
    EXPECT_EQ(test::answer_confirmer(e.h),
              (test::ConfirmSeen{"Supprimer cette ligne ?",
                                 "DELETE FROM `t` WHERE `id`='2' LIMIT 1",
                                 {Command{Command::DeleteRow{"tbccharacters", "t", {{"id", "2"}}}}}}));
    EXPECT_FALSE(e.h.app().explorer.page_asked_since_write) << "the page is reloaded once after the write";
}

// Without a key column, the grid shows the amber note, hides ✖, greys the insert button and opens
// no edit on double-click, while paging and the filter still work.
TEST(DataGrid, KeylessTableIsReadOnly) {
    ExplorerHarness e(page_of({column("a"), column("b")}, {{"1", "x"}}, 1));
    const ui::TraceItem* note = e.find(
        "Table sans clé primaire : modification désactivée dans la grille (utilisez l'onglet Requête SQL ou "
        "HeidiSQL).");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->colour, ui::kAmber);
    EXPECT_EQ(e.find("✖"), nullptr);
    EXPECT_FALSE(e.find("Insérer une ligne")->enabled);
    ASSERT_TRUE(e.open_edit("x"));
    EXPECT_FALSE(e.h.app().explorer.grid.edit.text);
    EXPECT_TRUE(e.find("Suivant ▶") != nullptr && e.find("Appliquer")->enabled);
}

// Without a page, only the browse error is drawn. With a page, the page's error sits above the
// last statement's error, both in red and both above the rows. An Affected outcome is not shown in
// the grid.
TEST(DataGrid, ErrorsShowInRed) {
    ExplorerHarness none;
    none.h.set_status([](SharedStatus& s) { s.browse_error = "La base de données doit être démarrée."; });
    none.h.frame();
    ASSERT_NE(none.find("La base de données doit être démarrée.", 0, WidgetKind::Label), nullptr);
    EXPECT_EQ(none.find("Filtre (clause WHERE)"), nullptr) << "no page: only the error";

    // The page's own error, then the last statement's; an affected count is the console's.
    ExplorerHarness e(people());
    e.h.set_status([](SharedStatus& s) {
        s.browse_error = "Unknown column 'x'";
        s.sql_outcome = SqlOutcome{SqlOutcome::Error{"Duplicate entry '1' for key 'PRIMARY'"}};
    });
    e.h.frame();
    const ui::TraceItem* error = e.find("Unknown column 'x'");
    const ui::TraceItem* statement = e.find("Duplicate entry '1' for key 'PRIMARY'");
    ASSERT_TRUE(error && statement);
    EXPECT_EQ(error->colour, ui::kErrorRed);
    EXPECT_EQ(statement->colour, ui::kErrorRed);
    EXPECT_LT(error->max.y, statement->min.y);
    EXPECT_LT(statement->max.y, e.find("Ann")->min.y);
    e.h.set_status([](SharedStatus& s) {
        s.browse_error.reset();
        s.sql_outcome = SqlOutcome{SqlOutcome::Affected{1}};
    });
    e.h.frame();
    EXPECT_EQ(e.find("1 ligne affectée"), nullptr);
}

// Only key columns enter the filter, joined by AND. A row too short for slot yields slot=NULL. No
// key column gives an empty key. The NULL flags decide between SQL NULL and the text NULL.
// Backticks in names are doubled, and a lowercase null value still writes NULL.
TEST(DataGrid, KeyFilters) {
    // The grid names a record by its key; the orchestrator's statement filters on it.
    const auto filter = [](const auto&... args) {
        return database::build_primary_key_filter(database::record_key(args...));
    };
    const std::vector<ColumnInfo> composite{column("guid", true), column("name"), column("slot", true)};
    EXPECT_EQ(filter(composite, Strings{"1", "Ann", "3"}), "`guid`='1' AND `slot`='3'");
    EXPECT_EQ(filter(composite, Strings{"1"}), "`guid`='1' AND `slot`=NULL") << "a short row";
    EXPECT_TRUE(database::record_key({column("a"), column("b")}, {"1", "2"}).empty());
    // With the NULL flags a text key cell reading NULL is text.
    EXPECT_EQ(filter(std::vector{column("name", true)}, Strings{"NULL"}, std::vector{false}), "`name`='NULL'");
    EXPECT_EQ(filter(std::vector{column("name", true)}, Strings{"NULL"}, std::vector{true}), "`name`=NULL");
    EXPECT_EQ(database::build_update_statement("we`ird", "c`ol", "null", {{"id", "1"}}),
              "UPDATE `we``ird` SET `c``ol`=NULL WHERE `id`='1' LIMIT 1");
}

// With 130 columns, the header offers groups of 63 (1–63, 64–126, 127–130), so c64 is not drawn at
// first. Choosing the last group hides the key column c1, yet the edit of c130 still names its row
// by c1='1'.
TEST(DataGrid, TablesWiderThanTheToolkitShowTheirColumnsByGroups) {
    std::vector<ColumnInfo> columns{column("c1", true)};
    std::vector<std::string> row{"1"};
    for (int i = 2; i <= 130; ++i) {
        columns.push_back(column("c" + std::to_string(i)));
        row.push_back("v" + std::to_string(i));
    }
    ExplorerHarness e(page_of(columns, {row}, 1));
    EXPECT_NE(e.find("◆ c1"), nullptr);
    EXPECT_EQ(e.find("c64"), nullptr);
    for (const char* group : {"1–63", "64–126", "127–130"})
        EXPECT_NE(e.find(group, 0, WidgetKind::Selectable), nullptr);
    ASSERT_TRUE(e.click("127–130", 0, WidgetKind::Selectable));
    e.h.frame();
    ASSERT_NE(e.find("c130"), nullptr);
    EXPECT_EQ(e.find("◆ c1"), nullptr);
    ASSERT_TRUE(e.open_edit("v130"));
    e.h.frame();
    append_to_cell(e.h, "!");
    e.h.ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(statements(e.sent()), std::vector<std::string>{"UPDATE `t` SET `c130`='v130!' WHERE `c1`='1' LIMIT 1"});
}

// A double-click on a cell cut by the view's right edge: the field covers the
// part in view, and the grid does not scroll to show the rest, which would
// hide the ✖ column.
TEST(DataGrid, EditingACellCutByTheViewsEdgeLeavesTheGridWhereItIs) {
    // Twenty columns after the key make the row wider than the view, so that some cell runs past
    // the right clip edge.
    std::vector<ColumnInfo> columns{column("guid", true)};
    std::vector<std::string> row{"1"};
    for (int i = 0; i < 20; ++i) {
        columns.push_back(column("c" + std::to_string(i)));
        row.push_back("v" + std::to_string(i));
    }
    ExplorerHarness e(page_of(columns, {row}, 1));
    std::string cut;
    // Takes the first visible cell whose right edge passes its clip rectangle.
    for (int i = 0; i < 20 && cut.empty(); ++i) {
        const ui::TraceItem* cell = e.find("v" + std::to_string(i));
        if (cell && cell->visible && cell->max.x > cell->clip_max.x) cut = cell->text;
    }
    ASSERT_FALSE(cut.empty()) << "no cell cut by the view's edge";
    const float delete_x = e.find("✖")->min.x;
    const float view_right = e.find(cut)->clip_max.x;
    ASSERT_TRUE(e.open_edit(cut));
    e.h.frames(3);
    const ui::TraceItem* field = e.find("##cell_edit", 0, WidgetKind::TextField);
    ASSERT_NE(field, nullptr);
    EXPECT_LE(field->max.x, view_right);
    ASSERT_NE(e.find("✖"), nullptr);
    EXPECT_EQ(e.find("✖")->min.x, delete_x) << "the grid scrolled sideways";
    // What is typed still writes that cell.
    append_to_cell(e.h, "!");
    e.h.ui.press_key(ImGuiKey_Enter);
    // The column is rebuilt from the cell text: a cut cell v7 belongs to column c7.
    const std::string name = "c" + cut.substr(1);
    EXPECT_EQ(statements(e.sent()),
              std::vector<std::string>{"UPDATE `t` SET `" + name + "`='" + cut + "!' WHERE `guid`='1' LIMIT 1"});
}
}  // namespace
}  // namespace qro::test
