// The database tab: the tree and its automatic table list, the tool row, the
// table choice, the reload after a write, the view selector.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ui/explorer/explorer_fixture.h"
#include "ui/explorer/explorer_tab.h"

namespace qro::test {
namespace {

using ui::WidgetKind;

TEST(ExplorerTab, FirstDisplayAsksOnceForTheTablesOfTheOpenDatabase) {
    AppHarness h({.start_word = "database"});
    h.set_status([](SharedStatus& s) { s.db_ok = true; });
    h.frames(5);
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Command{Command::ListTables{"tbccharacters"}});
    const ui::TraceItem* node = h.ui.find("tbccharacters", 0, WidgetKind::TreeNode);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->value) << "the chosen database's node starts open";
    EXPECT_EQ(node->font, ui::Font::Strong);
    ASSERT_NE(h.ui.find("…"), nullptr) << "waiting for the answer";

    // The answer is an empty list: still "…", never asked again.
    h.frames(3);
    EXPECT_TRUE(h.sent().empty());
    h.set_status([](SharedStatus& s) { s.table_list = {"tbccharacters", {"characters", "guild"}}; });
    h.frame();
    EXPECT_EQ(h.ui.find("…"), nullptr);
    EXPECT_NE(h.ui.find("characters", 0, WidgetKind::Selectable), nullptr);
    EXPECT_NE(h.ui.find("guild", 0, WidgetKind::Selectable), nullptr);
}

TEST(ExplorerTab, DatabaseDownAsksNothingAndSaysSo) {
    AppHarness h({.start_word = "database"});
    h.frames(3);
    EXPECT_TRUE(h.sent().empty());
    const ui::TraceItem* node = h.ui.find("tbccharacters", 0, WidgetKind::TreeNode);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->value);
    EXPECT_EQ(h.ui.find("…"), nullptr);
    ASSERT_NE(h.ui.find("Ouvrir dans HeidiSQL"), nullptr);
    EXPECT_FALSE(h.ui.find("Ouvrir dans HeidiSQL")->enabled);
    const ui::TraceItem* note = h.ui.find("La base de données doit être démarrée.");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->colour, ui::kAmber);
    // A click on another database only opens its node.
    ASSERT_TRUE(h.ui.click("tbcrealmd", 0, WidgetKind::TreeNode));
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.app().explorer.database, "tbccharacters");
}

TEST(ExplorerTab, ToolRowOpensHeidiSqlAndShowsTheNoticeInTheColourOfItsKind) {
    ExplorerHarness e;
    e.h.set_status([](SharedStatus& s) {
        s.notice =
            Notice{"HeidiSQL n'est pas installé dans Tools/HeidiSQL.", NoticePage::Database, NoticeKind::Refused};
    });
    ASSERT_TRUE(e.click("Ouvrir dans HeidiSQL"));
    EXPECT_EQ(e.sent(), std::vector<Command>{Command{Command::OpenHeidiSql{}}});
    const ui::TraceItem* notice = e.find("HeidiSQL n'est pas installé dans Tools/HeidiSQL.");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, ui::kAmber) << "a refusal, not a failure";
    EXPECT_EQ(e.find("La base de données doit être démarrée."), nullptr);
}

TEST(ExplorerTab, ToolRowShowsARunningStatementWithItsTime) {
    ExplorerHarness e;
    EXPECT_TRUE(
        std::ranges::none_of(e.h.ui.texts(), [](const std::string& t) { return t.starts_with("Instruction SQL"); }));
    e.h.set_status(
        [](SharedStatus& s) { s.sql_running_since = std::chrono::steady_clock::now() - std::chrono::seconds(12); });
    e.h.frame();
    const std::vector<std::string> texts = e.h.ui.texts();
    const auto shown =
        std::ranges::find_if(texts, [](const std::string& t) { return t.starts_with("Instruction SQL"); });
    ASSERT_NE(shown, texts.end());
    const ui::TraceItem* mark = e.find(*shown);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->colour, ui::kAmber);
    const auto t0 = std::chrono::steady_clock::time_point{};
    EXPECT_EQ(ui::running_statement_text(t0, t0 + std::chrono::milliseconds(12'900)),
              "Instruction SQL en cours… (12 s)");
    EXPECT_EQ(ui::running_statement_text(t0, t0), "Instruction SQL en cours… (0 s)");
}

TEST(ExplorerTab, ChoosingAnotherDatabaseAsksForItsListAndShowsOnlyItsOwn) {
    ExplorerHarness e(page_of({column("id", true)}, {{"1"}}, 1));
    ASSERT_NE(e.find("tbccharacters.t"), nullptr);
    ASSERT_TRUE(e.click("tbcrealmd", 0, WidgetKind::TreeNode));
    EXPECT_EQ(e.sent(), std::vector<Command>{Command{Command::ListTables{"tbcrealmd"}}});
    EXPECT_EQ(e.h.app().explorer.database, "tbcrealmd");
    EXPECT_TRUE(e.h.app().explorer.table.empty());
    EXPECT_EQ(e.h.app().explorer.tables_requested_for, "tbcrealmd");
    e.h.frame();
    EXPECT_EQ(e.find("tbccharacters.t"), nullptr);
    // Until its answer the new node waits: the list and the page of the
    // database left are not its own, and a list of it arriving late is not either.
    EXPECT_EQ(e.find("t", 0, WidgetKind::Selectable), nullptr);
    EXPECT_NE(e.find("…"), nullptr);
    EXPECT_EQ(e.find("Appliquer"), nullptr);
    e.h.set_status([](SharedStatus& s) { s.table_list = {"tbccharacters", {"characters"}}; });
    e.h.frames(2);
    EXPECT_EQ(e.find("characters", 0, WidgetKind::Selectable), nullptr);
    EXPECT_TRUE(e.sent().empty()) << "asked once";
    e.h.set_status([](SharedStatus& s) { s.table_list = {"tbcrealmd", {"account"}}; });
    e.h.frame();
    const ui::TraceItem* listed = e.find("account", 0, WidgetKind::Selectable);
    const ui::TraceItem* realmd = e.find("tbcrealmd", 0, WidgetKind::TreeNode);
    ASSERT_NE(listed, nullptr);
    EXPECT_GT(listed->min.y, realmd->min.y);
}

TEST(ExplorerTab, ChoosingATableResetsTheGridAndLoadsItsFirstPage) {
    ExplorerHarness e(page_of({column("id", true)}, {{"1"}}, 1));
    auto& app = e.h.app();
    for (int round = 0; round < 2; ++round) {  // the selected table too
        app.explorer.grid.filter = "id > 3";
        app.explorer.grid.sort = ui::GridSort{"id", false};
        app.explorer.grid.edit.text = "7";
        app.explorer.view = ui::ExplorerView::SqlConsole;
        app.explorer.insert_row.values = std::vector<std::string>{"5"};
        ASSERT_TRUE(e.click("t", 0, WidgetKind::Selectable));
        EXPECT_EQ(e.sent(), (std::vector<Command>{Command{Command::LoadTablePage{"tbccharacters", "t", "", {}, 0}}}));
        EXPECT_EQ(app.explorer.table, "t");
        EXPECT_TRUE(app.explorer.grid.filter.empty());
        EXPECT_FALSE(app.explorer.grid.sort);
        EXPECT_FALSE(app.explorer.grid.edit.text);
        EXPECT_EQ(app.explorer.view, ui::ExplorerView::SqlConsole);
        EXPECT_TRUE(app.explorer.insert_row.values);
    }
}

// A write statement confirmed in the confirmation window.
void confirm_a_write(ExplorerHarness& e) {
    e.h.app().explorer.view = ui::ExplorerView::SqlConsole;
    e.h.app().explorer.console.editor_text = "DELETE FROM t";
    e.h.frame();
    ASSERT_TRUE(e.click("Exécuter (écriture)"));
    e.h.frame();  // a new window shows from its second frame
    ASSERT_TRUE(e.click("Confirmer"));
    e.h.app().explorer.view = ui::ExplorerView::TableData;
}

TEST(ExplorerTab, AWriteReloadsTheShownPageOnce) {
    ExplorerHarness e(page_of({column("id", true)}, {{"401"}}, 430, 400));
    confirm_a_write(e);
    ASSERT_EQ(statements(e.sent()).size(), 1u);
    e.h.set_status([](SharedStatus& s) { s.sql_write_done = true; });
    e.h.frames(6);  // the orchestrator is slow to load the page
    auto loads = page_loads(e.sent());
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].offset, 400u);
    EXPECT_EQ(loads[0].table, "t");

    // A second write before the flag ever fell: one more reload.
    confirm_a_write(e);
    e.h.frames(3);
    EXPECT_EQ(page_loads(e.sent()).size(), 1u);

    // No table chosen: nothing until one is.
    e.h.app().explorer.table.clear();
    e.h.app().explorer.page_asked_since_write = false;
    e.h.frames(3);
    EXPECT_TRUE(e.sent().empty());
}

// A restore, a world re-import, a repair or a start may change the databases:
// the record drops what the explorer read of them. The tab then asks for the
// table list again, and for the chosen table's page where it was once the new
// list still names the table; a table it no longer names is let go. An edit
// opened on the data from before is closed unsent.
TEST(ExplorerTab, AfterTheDatabasesChangedTheTreeAndThePageAreReadAgain) {
    ExplorerHarness e(page_of({column("guid", true), column("level")}, {{"201", "50"}}, 430, 200, "characters"));
    const auto forget = [&](bool db_up) {
        e.h.set_status([&](SharedStatus& s) {
            s.db_ok = db_up;
            s.held.db_context = db_up;
            orchestrator::forget_explorer_data(s);
        });
    };
    e.h.set_status([](SharedStatus& s) {
        s.table_list = {"tbccharacters", {"characters", "ai_playerbot_random_bots"}};
    });
    ASSERT_TRUE(e.open_edit("50"));
    append_to_cell(e.h, "0");

    // A restore with the server stopped: nothing from before shows, nothing is
    // asked while the database is down, and Enter writes nothing.
    forget(false);
    e.h.frames(3);
    EXPECT_FALSE(e.h.app().explorer.grid.edit.text);
    EXPECT_EQ(e.find("50"), nullptr);
    EXPECT_EQ(e.find("characters", 0, WidgetKind::Selectable), nullptr);
    e.h.ui.press_key(ImGuiKey_Enter);
    EXPECT_TRUE(e.sent().empty());

    // The start: the table list, then the page at its offset.
    forget(true);
    e.h.frames(3);
    EXPECT_EQ(e.sent(), (std::vector<Command>{Command{Command::ListTables{"tbccharacters"}}}));
    e.h.set_status([](SharedStatus& s) { s.table_list = {"tbccharacters", {"characters"}}; });
    e.h.frames(2);
    EXPECT_EQ(e.sent(),
              (std::vector<Command>{Command{Command::LoadTablePage{"tbccharacters", "characters", "", {}, 200}}}));
    e.set_page(page_of({column("guid", true), column("level")}, {{"201", "12"}}, 430, 200, "characters"));
    EXPECT_NE(e.find("12"), nullptr);
    EXPECT_NE(e.find("tbccharacters.characters"), nullptr);

    // Another start, and the table has been dropped meanwhile: it is let go.
    forget(true);
    e.h.frames(2);
    EXPECT_EQ(e.sent().size(), 1u);
    e.h.set_status([](SharedStatus& s) { s.table_list = {"tbccharacters", {"guild"}}; });
    e.h.frames(2);
    EXPECT_TRUE(e.sent().empty());
    EXPECT_TRUE(e.h.app().explorer.table.empty());
    EXPECT_EQ(e.find("tbccharacters.characters"), nullptr);
    EXPECT_NE(e.find("guild", 0, WidgetKind::Selectable), nullptr);
}

TEST(ExplorerTab, TheViewSelectorSwitchesViews) {
    ExplorerHarness e(page_of({column("id", true)}, {{"1"}}, 1));
    EXPECT_NE(e.find("Filtre (clause WHERE)"), nullptr);
    ASSERT_TRUE(e.click("Structure", 0, WidgetKind::Selectable));
    EXPECT_EQ(e.h.app().explorer.view, ui::ExplorerView::TableStructure);
    EXPECT_NE(e.find("Colonne"), nullptr);
    ASSERT_TRUE(e.click("Requête SQL", 0, WidgetKind::Selectable));
    EXPECT_NE(e.find("Exécuter (lecture)"), nullptr);
    e.h.app().explorer.view = static_cast<ui::ExplorerView>(3);
    e.h.frame();
    EXPECT_NE(e.find("Exécuter (lecture)"), nullptr);
    EXPECT_TRUE(e.find("Requête SQL", 0, WidgetKind::Selectable)->value);
}

TEST(ExplorerTab, TheSidePanelIsResizedByItsEdge) {
    ExplorerHarness e(page_of({column("id", true)}, {{"1"}}, 1));
    const float data_x = e.find("Données", 0, WidgetKind::Selectable)->min.x;
    const ui::TraceItem* node = e.find("tbccharacters", 0, WidgetKind::TreeNode);
    // The edge sits just right of the panel: drag it 100 points to the right.
    const ImVec2 edge(node->max.x + 4.0f, node->min.y + 40.0f);
    e.h.ui.move_mouse(edge);
    ImGui::SetCurrentContext(e.h.ui.context());
    ImGui::GetIO().MouseDown[0] = true;
    e.h.frame();
    e.h.ui.move_mouse(ImVec2(edge.x + 100.0f, edge.y));
    e.h.frame();
    ImGui::SetCurrentContext(e.h.ui.context());
    ImGui::GetIO().MouseDown[0] = false;
    e.h.frames(2);
    EXPECT_NEAR(e.find("Données", 0, WidgetKind::Selectable)->min.x, data_x + 100.0f, 2.0f);
    // Never narrower than 96.
    e.h.ui.move_mouse(ImVec2(edge.x + 100.0f, edge.y));
    ImGui::SetCurrentContext(e.h.ui.context());
    ImGui::GetIO().MouseDown[0] = true;
    e.h.frame();
    e.h.ui.move_mouse(ImVec2(0.0f, edge.y));
    e.h.frame();
    ImGui::SetCurrentContext(e.h.ui.context());
    ImGui::GetIO().MouseDown[0] = false;
    e.h.frames(2);
    EXPECT_NEAR(e.find("Données", 0, WidgetKind::Selectable)->min.x - node->min.x, 96.0f + 8.0f, 12.0f);
}

}  // namespace
}  // namespace qro::test
