// The "Nouvelle ligne" window: its statement, its fields, its target.

#include "ui/explorer/insert_row.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "database/sql_text.h"
#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

using ui::WidgetKind;

std::vector<ColumnInfo> three_columns() {
    std::vector<ColumnInfo> columns{column("id", true), column("n"), column("s")};
    columns[1].default_value = "0";
    columns[2].column_type = "varchar(20)";
    return columns;
}

TEST(InsertRow, StatementNamesOnlyTheFilledColumns) {
    struct Case {
        std::vector<std::string> values;
        std::string statement;
    } cases[] = {
        {{"", "", ""}, "INSERT INTO `t` () VALUES ()"},
        {{"", "5", ""}, "INSERT INTO `t` (`n`) VALUES ('5')"},
        {{"1", "nUlL", "null "}, "INSERT INTO `t` (`id`,`n`,`s`) VALUES ('1',NULL,'null ')"},
        {{"", " ", "O'Neil\\"}, "INSERT INTO `t` (`n`,`s`) VALUES (' ','O\\'Neil\\\\')"},
    };
    const std::vector<std::string> names{"id", "n", "s"};
    for (const Case& c : cases) EXPECT_EQ(database::build_insert_statement("t", names, c.values), c.statement);
}

TEST(InsertRow, ConfirmerSendsOneInsertToThePageTable) {
    ExplorerHarness e(page_of(three_columns(), {{"1", "2", "x"}}, 1));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frame();
    ASSERT_NE(e.find("Nouvelle ligne", 0, WidgetKind::Window), nullptr);
    EXPECT_NE(e.find("Laissez vide pour utiliser la valeur par défaut ; tapez NULL pour une valeur nulle."), nullptr);
    EXPECT_NE(e.find("s (varchar(20))"), nullptr);
    ASSERT_TRUE(e.h.ui.type_into("##value", "7"));
    // Another view and back: the values wait.
    e.h.app().explorer.view = ui::ExplorerView::TableStructure;
    e.h.frames(2);
    EXPECT_EQ(e.find("Nouvelle ligne", 0, WidgetKind::Window), nullptr);
    e.h.app().explorer.view = ui::ExplorerView::TableData;
    e.h.frames(2);
    ASSERT_TRUE(e.click("Confirmer"));
    const auto sent = e.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& insert = std::get<Command::InsertRow>(sent[0].value);
    EXPECT_EQ(insert.database, "tbccharacters");
    EXPECT_EQ(statements(sent), std::vector<std::string>{"INSERT INTO `t` (`id`) VALUES ('7')"});
    EXPECT_FALSE(e.h.app().explorer.insert_row.values);
    e.h.frame();
    EXPECT_EQ(e.find("Nouvelle ligne", 0, WidgetKind::Window), nullptr);
}

TEST(InsertRow, TheWindowIsOpaqueOpensCentredAndFitsItsForm) {
    ExplorerHarness e(page_of(three_columns(), {{"1", "2", "x"}}, 1));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frame();
    const ImGuiWindow* window = ImGui::FindWindowByName("Nouvelle ligne");
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->DrawList->VtxBuffer.empty());
    // The fill is the first shape the window draws: opaque, the page does not show through.
    const ImU32 fill = window->DrawList->VtxBuffer[0].col;
    EXPECT_EQ((fill >> IM_COL32_A_SHIFT) & 0xFF, 255u);
    EXPECT_GT(window->WindowBorderSize, 0.0f);
    // Centred on the main window's area below the header.
    const ImVec2 display = e.h.ui.display();
    const float header = e.h.app().header_height;
    ASSERT_GT(header, 60.0f);
    const float middle = header + (display.y - header) / 2;
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2, display.x / 2, 1.0f);
    EXPECT_NEAR(window->Pos.y + window->Size.y / 2, middle, 1.0f);
    // Once the form knows its height, the window fits it.
    e.h.frames(4);
    const ImGuiWindow* form = ImGui::FindWindowByName("Nouvelle ligne");
    const float below_buttons = form->Pos.y + form->Size.y - e.find("Confirmer", 0, WidgetKind::Button)->max.y;
    EXPECT_LT(below_buttons, 2 * ImGui::GetStyle().WindowPadding.y);
    // Fitted, it is still in the middle: the first frame's larger guess does not leave it over the header.
    EXPECT_NEAR(form->Pos.x + form->Size.x / 2, display.x / 2, 1.0f);
    EXPECT_NEAR(form->Pos.y + form->Size.y / 2, middle, 1.0f);
}

TEST(InsertRow, AnnulerAndASecondOpeningSendNothing) {
    ExplorerHarness e(page_of(three_columns(), {{"1", "2", "x"}}, 1));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frame();
    ASSERT_TRUE(e.h.ui.type_into("##value", "7"));
    // The form, in the middle, covers the button: the player moves it aside,
    // and it stays there, but never over the header.
    e.h.frames(4);
    ImGui::SetWindowPos("Nouvelle ligne", ImVec2(0, 0));
    e.h.frames(2);
    EXPECT_EQ(ImGui::FindWindowByName("Nouvelle ligne")->Pos.x, 0.0f);
    EXPECT_EQ(ImGui::FindWindowByName("Nouvelle ligne")->Pos.y, e.h.app().header_height);
    ASSERT_TRUE(e.click("Insérer une ligne"));
    EXPECT_EQ(e.h.app().explorer.insert_row.values, std::vector<std::string>(3));
    ASSERT_TRUE(e.click("Annuler"));
    EXPECT_FALSE(e.h.app().explorer.insert_row.values);
    EXPECT_TRUE(e.sent().empty());
}

TEST(InsertRow, TheFormClosesWhenAnotherTableShows) {
    ExplorerHarness e(page_of(three_columns(), {{"1", "2", "x"}}, 1));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frame();
    ASSERT_TRUE(e.h.ui.type_into("##value", "7"));
    // Another table is chosen: until its page arrives the form stays for "t".
    e.h.app().explorer.table = "u";
    e.h.frames(2);
    ASSERT_NE(e.find("Nouvelle ligne", 0, WidgetKind::Window), nullptr);
    e.set_page(page_of({column("k", true)}, {}, 0, 0, "u"));
    EXPECT_EQ(e.find("Nouvelle ligne", 0, WidgetKind::Window), nullptr);
    EXPECT_FALSE(e.h.app().explorer.insert_row.values);
    EXPECT_TRUE(e.sent().empty());
}

TEST(InsertRow, AWideFormScrollsAboveItsButtons) {
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < 130; ++i) columns.push_back(column("c" + std::to_string(i), i == 0));
    ExplorerHarness e(page_of(columns, {}, 0));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frames(3);
    const ui::TraceItem* first = e.find("c0 (int(11))");
    const ui::TraceItem* confirm = e.find("Confirmer");
    ASSERT_TRUE(first && confirm);
    EXPECT_LE(confirm->min.y - first->min.y, ui::kInsertFormMaxHeight + 40.0f);
    EXPECT_TRUE(confirm->visible);
    EXPECT_FALSE(e.find("c129 (int(11))")->visible);
}

// At the window's smallest size a wide table's form scrolls within the area
// below the header; the window never covers the title and the tabs.
TEST(InsertRow, AtTheSmallestSizeTheFormStaysBelowTheHeaderWithItsButtonsWhole) {
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < 130; ++i) columns.push_back(column("c" + std::to_string(i), i == 0));
    for (const ImVec2 size : {ImVec2(760, 520), ImVec2(800, 600)}) {
        ExplorerHarness e(page_of(columns, {}, 0));
        e.h.ui.resize(size);
        e.h.frames(2);
        ASSERT_TRUE(e.click("Insérer une ligne"));
        e.h.frames(6);
        const ImGuiWindow* window = ImGui::FindWindowByName("Nouvelle ligne");
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->Pos.y, e.h.app().header_height - 0.5f) << size.x;
        EXPECT_LE(window->Pos.y + window->Size.y, size.y + 0.5f) << size.x;
        EXPECT_TRUE(ui::fully_shown(*e.find("Confirmer", 0, WidgetKind::Button))) << size.x;
        EXPECT_TRUE(ui::fully_shown(*e.find("Annuler", 0, WidgetKind::Button))) << size.x;
        EXPECT_TRUE(ui::fully_shown(*e.find("c0 (int(11))"))) << size.x;
    }
}

// Escape is "Annuler" once no field is being edited: the first one leaves the
// field, keeping what was typed; the next closes the window, also once the
// player has clicked beside it.
TEST(InsertRow, EscapeLeavesTheFieldWithItsTextThenClosesTheWindow) {
    ExplorerHarness e(page_of(three_columns(), {{"1", "2", "x"}}, 1));
    ASSERT_TRUE(e.click("Insérer une ligne"));
    e.h.frames(2);
    ASSERT_TRUE(e.h.ui.type_into("##value", "7"));
    e.h.ui.press_key(ImGuiKey_Escape);
    ASSERT_TRUE(e.h.app().explorer.insert_row.values) << "the first Escape leaves the field";
    EXPECT_EQ(e.h.app().explorer.insert_row.values->at(0), "7");
    // A click on the page beside the window, which then has the keyboard no more.
    ASSERT_TRUE(e.click("Explorateur de base de données"));
    e.h.frame();
    ASSERT_TRUE(e.h.app().explorer.insert_row.values);
    e.h.ui.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(e.h.app().explorer.insert_row.values);
    EXPECT_TRUE(e.sent().empty());
}

}  // namespace
}  // namespace qro::test
