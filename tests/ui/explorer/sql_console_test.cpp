// The SQL console: its two run buttons, the history menu, the outcome.

#include "ui/explorer/sql_console.h"

#include <gtest/gtest.h>

#include "ui/explorer/explorer_fixture.h"
#include "ui/imgui_internals.h"

namespace qro::test {
namespace {

using ui::WidgetKind;

// Opens the explorer with no table page and the chosen database up or down, switching to the
// console view before the first frame so that frame already draws the console; each helper below
// changes state and then runs one frame so the trace shows the result.
struct Console {
    ExplorerHarness e;
    explicit Console(bool db_up = true) : e(std::nullopt, db_up) {
        e.h.app().explorer.view = ui::ExplorerView::SqlConsole;
        e.h.frame();
    }
    // The text is written straight into the editor state rather than typed, and the frame that
    // follows recomputes which run button is enabled.
    void edit(std::string text) {
        e.h.app().explorer.console.editor_text = std::move(text);
        e.h.frame();
    }
    bool enabled(std::string_view button) { return e.find(button)->enabled; }
    // The outcome is moved into the shared status inside the lambda, then one frame draws it.
    void outcome(SqlOutcome outcome) {
        e.h.set_status([&](SharedStatus& s) { s.sql_outcome = std::move(outcome); });
        e.h.frame();
    }
};

// Per these cases, read is enabled for SELECT, DESC with a table name, and SHOW, even after
// leading blanks; a bare DESC, WITH, a leading comment, any other verb, or SELECT … INTO OUTFILE
// go to the write button; empty or blank text enables neither.
TEST(SqlConsole, TheStatementPicksTheRunButton) {
    struct Case {
        std::string text;
        bool read, write;
    } cases[] = {
        {"", false, false},
        {" \n\t ", false, false},
        {"  \n select 1", true, false},
        {"desc characters", true, false},
        {"SHOW TABLES", true, false},
        {"DESC", false, true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false, true},
        {"-- note\nSELECT 1", false, true},
        {"UPDATE t SET a = 1", false, true},
        {"select * from characters into outfile '/tmp/x'", false, true},
    };
    Console c;
    for (const Case& k : cases) {
        c.edit(k.text);
        EXPECT_EQ(c.enabled("Exécuter (lecture)"), k.read) << k.text;
        EXPECT_EQ(c.enabled("Exécuter (écriture)"), k.write) << k.text;
    }
    EXPECT_EQ(c.e.find("Exécuter (écriture)")->colour, ui::kAmber);
    // With the database down, neither button is enabled, whatever the statement.
    Console down(false);
    down.edit("SELECT 1");
    EXPECT_FALSE(down.enabled("Exécuter (lecture)"));
    down.edit("DELETE FROM t");
    EXPECT_FALSE(down.enabled("Exécuter (écriture)"));
}

TEST(SqlConsole, ReadsAreSentAsTypedAndWritesWaitForTheConfirmationBeforeTheHistory) {
    Console c;
    // Setting tables_requested_for to the chosen database keeps the tab from asking for its table
    // list, so sent() below holds only the console's commands.
    c.e.h.app().explorer.database = "tbcmangos";
    c.e.h.app().explorer.tables_requested_for = "tbcmangos";  // its list is not what this test looks at
    c.edit("  SELECT 1\n");
    ASSERT_TRUE(c.e.click("Exécuter (lecture)"));
    // The read goes out exactly as typed, leading blanks and trailing newline included.
    EXPECT_EQ(c.e.sent(), (std::vector<Command>{Command{Command::RunQuery{"tbcmangos", "  SELECT 1\n"}}}));

    c.edit("DELETE FROM t");
    // A write click sends nothing yet: it only fills pending_confirm, whose title, message and
    // detail are checked next.
    ASSERT_TRUE(c.e.click("Exécuter (écriture)"));
    EXPECT_TRUE(c.e.sent().empty());
    ASSERT_TRUE(c.e.h.app().pending_confirm);
    EXPECT_EQ(c.e.h.app().pending_confirm->title, "Exécuter cette instruction d'écriture ?");
    EXPECT_EQ(c.e.h.app().pending_confirm->message,
              "Elle modifie la base de manière définitive. Faites une sauvegarde en cas de doute.");
    EXPECT_EQ(c.e.h.app().pending_confirm->detail, "DELETE FROM t");
    ASSERT_TRUE(c.e.click("Annuler"));
    EXPECT_TRUE(c.e.sent().empty());
    // The history lists what ran: the cancelled write is not in it, the confirmed one is.
    EXPECT_EQ(c.e.h.app().explorer.console.history, (std::vector<std::string>{"  SELECT 1\n"}));
    c.edit("DELETE FROM t WHERE a = 2");
    ASSERT_TRUE(c.e.click("Exécuter (écriture)"));
    // Confirmer sends the statement and only then adds it to the history, after the earlier read.
    ASSERT_TRUE(c.e.click("Confirmer"));
    EXPECT_EQ(c.e.sent(),
              (std::vector<Command>{Command{Command::ExecuteStatement{"tbcmangos", "DELETE FROM t WHERE a = 2"}}}));
    EXPECT_EQ(c.e.h.app().explorer.console.history,
              (std::vector<std::string>{"  SELECT 1\n", "DELETE FROM t WHERE a = 2"}));
}

// The confirmation shows the statement's first 300 characters (not bytes); the
// whole statement runs.
TEST(SqlConsole, TheConfirmationShowsTheStatementCutAtThreeHundredCharacters) {
    // Each é is two bytes in UTF-8, so 300 letters make 600 bytes.
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "é";  // 600 bytes
    // The prefix is 23 characters, so the statement is 450 characters long and its detail keeps
    // the first 300.
    const std::string long_sql = "UPDATE t SET a=1 WHERE " + std::string(450 - 23, 'x');
    struct Case {
        std::string sql;
        std::string detail;
    } cases[] = {
        {long_sql, long_sql.substr(0, 300)},
        {"UPDATE t SET a='" + accented, "UPDATE t SET a='" + accented.substr(0, 2 * (300 - 16))},
        {accented, accented},
        {accented + "é", accented},
    };
    for (const Case& c : cases) {
        // A fresh console for each case, so no confirmation or history carries over from the
        // previous one.
        Console console;
        console.e.h.app().explorer.database = "tbcmangos";
        console.e.h.app().explorer.tables_requested_for = "tbcmangos";
        console.e.h.app().explorer.console.editor_text = c.sql;
        console.e.h.frame();
        ASSERT_TRUE(console.e.click("Exécuter (écriture)"));
        // The comparison covers the title, the cut detail and the command sent, which always holds
        // the whole statement.
        EXPECT_EQ(test::answer_confirmer(console.e.h),
                  (test::ConfirmSeen{"Exécuter cette instruction d'écriture ?",
                                     c.detail,
                                     {Command{Command::ExecuteStatement{"tbcmangos", c.sql}}}}));
    }
}

// The history keeps the newest statements only.
TEST(SqlConsole, TheHistoryIsBounded) {
    ui::SqlConsole console;
    // Pushing kSqlHistoryKept + 3 entries drops the three oldest, "0" to "2", so the history runs
    // from "3" to kSqlHistoryKept + 2.
    for (std::size_t i = 0; i < ui::kSqlHistoryKept + 3; ++i) ui::remember_statement(console, std::to_string(i));
    ASSERT_EQ(console.history.size(), ui::kSqlHistoryKept);
    EXPECT_EQ(console.history.front(), "3");
    EXPECT_EQ(console.history.back(), std::to_string(ui::kSqlHistoryKept + 2));
}

TEST(SqlConsole, TheHistoryMenuListsTheNewestTwentyFirstLines) {
    // The caption stops at the first line feed, dropping a carriage return before it; a lone
    // carriage return is not a line break.
    EXPECT_EQ(ui::history_caption("SELECT 1\r\nFROM t"), "SELECT 1");
    EXPECT_EQ(ui::history_caption("a\rb"), "a\rb");
    EXPECT_EQ(ui::history_caption(""), "");
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "é";
    // 100 two-byte letters are cut to 80 letters, 160 bytes.
    EXPECT_EQ(ui::history_caption(accented + "\nx").size(), 160u) << "80 letters of two bytes";

    Console c;
    EXPECT_EQ(c.e.find("##sql_hist"), nullptr) << "no menu without a history";
    // With 25 entries the menu lists the newest 20, newest first: SELECT 25 down to SELECT 6.
    for (int i = 1; i <= 25; ++i)
        c.e.h.app().explorer.console.history.push_back("SELECT " + std::to_string(i) + "\r\nFROM t");
    c.e.h.frame();
    ASSERT_NE(c.e.find("##sql_hist"), nullptr);
    ASSERT_TRUE(c.e.click("##sql_hist"));
    c.e.h.frame();
    std::vector<std::string> items;
    for (const ui::TraceItem& item : c.e.h.ui.trace().items)
        if (item.kind == WidgetKind::ComboItem) {
            items.push_back(item.text);
            // No menu entry shows as selected.
            EXPECT_FALSE(item.value);
        }
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.front(), "SELECT 25");
    EXPECT_EQ(items.back(), "SELECT 6");
    // Picking an entry copies the whole statement, its later lines included, into the editor; it
    // leaves the history unchanged and sends nothing.
    ASSERT_TRUE(c.e.click("SELECT 24", 0, WidgetKind::ComboItem));
    EXPECT_EQ(c.e.h.app().explorer.console.editor_text, "SELECT 24\r\nFROM t");
    EXPECT_EQ(c.e.h.app().explorer.console.history.size(), 25u);
    EXPECT_TRUE(c.e.sent().empty());
}

TEST(SqlConsole, OutcomeDisplay) {
    Console c;
    // One count rule: the singular below two.
    c.outcome(SqlOutcome{SqlOutcome::Affected{0}});
    ASSERT_NE(c.e.find("0 ligne affectée"), nullptr);
    EXPECT_EQ(c.e.find("0 ligne affectée")->colour, ui::kGreen);
    c.outcome(SqlOutcome{SqlOutcome::Affected{1}});
    EXPECT_NE(c.e.find("1 ligne affectée"), nullptr);
    c.outcome(SqlOutcome{SqlOutcome::Affected{2}});
    EXPECT_NE(c.e.find("2 lignes affectées"), nullptr);
    c.outcome(SqlOutcome{SqlOutcome::Error{"Table 'x' doesn't exist"}});
    EXPECT_EQ(c.e.find("Table 'x' doesn't exist")->colour, ui::kErrorRed);

    SqlRows rows;
    rows.columns = {"guid", "name"};
    c.outcome(SqlOutcome{SqlOutcome::Rows{rows}});
    // A result with columns but no rows shows its count and the header row alone.
    EXPECT_NE(c.e.find("0 ligne"), nullptr);
    EXPECT_NE(c.e.find("name"), nullptr) << "the header row alone";
    rows.rows = {{"1", "multi\nline"}};
    c.outcome(SqlOutcome{SqlOutcome::Rows{rows}});
    EXPECT_NE(c.e.find("1 ligne"), nullptr);
    EXPECT_NE(c.e.find("multi line"), nullptr) << "a cell on one line";
    // 500 rows with truncated set show the count and the limit together; the row clipping keeps
    // the laid-out "x" cells far below 500.
    rows.rows.assign(500, {"1", "x"});
    rows.truncated = true;
    c.outcome(SqlOutcome{SqlOutcome::Rows{rows}});
    EXPECT_NE(c.e.find("500 lignes (tronqué à 500)"), nullptr);
    // Only the rows in view are laid out.
    EXPECT_LT(c.e.h.ui.find_all("x").size(), 60u);

    // Rows with no column names are still drawn.
    SqlRows nameless;
    nameless.rows = {{"7"}};
    c.outcome(SqlOutcome{SqlOutcome::Rows{nameless}});
    EXPECT_NE(c.e.find("7"), nullptr);
}

TEST(SqlConsole, AResultWiderThanTheToolkitShowsItsColumnsByGroups) {
    SqlRows rows;
    rows.rows.emplace_back();
    // 130 columns, each paired with its cell, so the last group's selector reads "129–130".
    for (int i = 1; i <= 130; ++i) {
        rows.columns.push_back("k" + std::to_string(i));
        rows.rows[0].push_back("w" + std::to_string(i));
    }
    Console c;
    c.outcome(SqlOutcome{SqlOutcome::Rows{rows}});
    EXPECT_NE(c.e.find("k1"), nullptr);
    // Choosing that group draws its columns in place of the first ones, so w130 appears and k1
    // goes.
    ASSERT_TRUE(c.e.click("129–130", 0, WidgetKind::Selectable));
    c.e.h.frame();
    EXPECT_NE(c.e.find("w130"), nullptr);
    EXPECT_EQ(c.e.find("k1"), nullptr);
}

// Escape leaves the editor and keeps every line typed since it took the
// keyboard; the toolkit alone would put back the text from before, with no undo.
TEST(SqlConsole, EscapeLeavesTheEditorAndKeepsWhatWasTyped) {
    Console c;
    // The editor starts empty so the typed text is all it holds.
    c.edit("");
    ASSERT_TRUE(c.e.h.ui.type_into("##sql_editor", "SELECT name\nFROM characters"));
    c.e.h.ui.press_key(ImGuiKey_Escape);
    EXPECT_EQ(c.e.h.app().explorer.console.editor_text, "SELECT name\nFROM characters");
    // An active id of 0 means no widget holds the keyboard any longer.
    EXPECT_EQ(ui::active_id(), 0u) << "the editor has let the keyboard go";
    // Two more frames check that the text is not put back afterwards.
    c.e.h.frames(2);
    EXPECT_EQ(c.e.h.app().explorer.console.editor_text, "SELECT name\nFROM characters");
}

}  // namespace
}  // namespace qro::test
