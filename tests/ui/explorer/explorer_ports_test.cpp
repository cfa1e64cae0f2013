// The explorer tab against a real server: the window's frames, its commands run
// by the orchestrator's dispatcher on a MariaDB of the test, and what the next
// frames show.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "support/mariadb_fixture.h"
#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

using ui::WidgetKind;

// A write of the explorer: a statement, or a cell, deletion or insertion of the grid.
bool is_write(const Command& c) {
    return is_command<Command::ExecuteStatement>(c) || is_command<Command::UpdateCell>(c) ||
           is_command<Command::DeleteRow>(c) || is_command<Command::InsertRow>(c);
}

class LiveExplorer : public MariadbTest {
protected:
    void SetUp() override {
        MariadbTest::SetUp();
        if (HasFatalFailure()) return;
        sql("CREATE DATABASE tbccharacters");
        // The application user, as an installation has it (the table list and counts run as it).
        for (const char* host : {"127.0.0.1", "localhost"}) {
            sql(fmt::format("CREATE USER IF NOT EXISTS '{}'@'{}' IDENTIFIED BY '{}'", ctx_.credentials.user, host,
                            ctx_.credentials.password));
            sql(fmt::format("GRANT ALL PRIVILEGES ON tbccharacters.* TO '{}'@'{}'", ctx_.credentials.user, host));
        }
        state_.o.services.db_context = ctx_;
        state_.o.status.shared().with_lock([](orchestrator::DirectFields& s) { s.db_ok = true; });
        h_.app().shared_status = state_.o.status.shared();
    }

    // Frames, each followed by the commands it sent, run in order.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            h_.frame();
            for (Command& command : h_.sent()) {
                commands_.push_back(command);
                orchestrator::dispatch_command(state_.o, std::move(command));
                ASSERT_TRUE(state_.finish_explorer());
            }
        }
    }
    bool click(std::string_view text, int nth = 0, std::optional<WidgetKind> kind = std::nullopt) {
        const bool clicked = h_.ui.click(text, nth, kind);
        step(2);
        return clicked;
    }
    void open_table(std::string_view table) {
        step(2);
        ASSERT_TRUE(click(table, 0, WidgetKind::Selectable)) << table;
    }
    bool open_edit(std::string_view cell) { return open_cell_edit(h_, cell); }
    bool shows(std::string_view text) { return h_.ui.find(text) != nullptr; }
    std::size_t count_sent(auto is_kind) { return std::ranges::count_if(commands_, is_kind); }

    StateFixture state_;
    AppHarness h_{{.start_word = "database"}};
    std::vector<Command> commands_;
};

TEST_F(LiveExplorer, TreePagingSortAndFilter) {
    sql("CREATE TABLE tbccharacters.big (id INT PRIMARY KEY, grp INT NOT NULL)");
    sql("INSERT INTO tbccharacters.big SELECT seq, seq % 7 FROM tbccharacters.seq_1_to_500000");
    sql("CREATE TABLE tbccharacters.small (id INT PRIMARY KEY)");
    step(3);
    EXPECT_EQ(count_sent([](const Command& c) { return is_command<Command::ListTables>(c); }), 1u);
    ASSERT_NE(h_.ui.find("big", 0, WidgetKind::Selectable), nullptr);
    ASSERT_NE(h_.ui.find("small", 0, WidgetKind::Selectable), nullptr);

    ASSERT_TRUE(click("big", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("1–200 / 500000 lignes au total"));
    ASSERT_TRUE(click("Suivant ▶"));
    ASSERT_TRUE(click("Suivant ▶"));
    EXPECT_TRUE(shows("401–600 / 500000 lignes au total"));
    EXPECT_TRUE(shows("401"));

    // Sort: ▲, ▼, none, each from the first row.
    ASSERT_TRUE(click("◆ id"));
    EXPECT_TRUE(shows("◆ id ▲"));
    EXPECT_TRUE(shows("1–200 / 500000 lignes au total"));
    ASSERT_TRUE(click("◆ id ▲"));
    EXPECT_TRUE(shows("◆ id ▼"));
    EXPECT_TRUE(shows("500000"));
    ASSERT_TRUE(click("◆ id ▼"));
    EXPECT_TRUE(shows("◆ id"));
    EXPECT_FALSE(shows("500000"));

    // A filter gives the server's count; a bad one shows its error over the last page.
    ASSERT_TRUE(h_.ui.type_into("##explorer_filter", "grp = 3 AND id <= 1000"));
    ASSERT_TRUE(click("Appliquer"));
    const std::string counted = column("SELECT COUNT(*) FROM tbccharacters.big WHERE grp = 3 AND id <= 1000").at(0);
    const std::string range = "1–" + counted + " / " + counted + " lignes au total";
    EXPECT_TRUE(shows(range)) << range;
    ASSERT_TRUE(h_.ui.type_into("##explorer_filter", " AND nope"));
    ASSERT_TRUE(click("Appliquer"));
    EXPECT_TRUE(std::ranges::any_of(h_.ui.texts(), [](const std::string& text) {
        return text.starts_with("Lecture de la table tbccharacters.big impossible : Unknown column 'nope'");
    }));
    EXPECT_TRUE(shows(range));
}

TEST_F(LiveExplorer, EditsAndDeletesTouchTheirRecordOnly) {
    sql("CREATE TABLE tbccharacters.people (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL) CHARACTER SET utf8mb4");
    sql("INSERT INTO tbccharacters.people SELECT seq, CONCAT('p', seq) FROM tbccharacters.seq_1_to_450");
    sql("CREATE TABLE tbccharacters.loose (a INT, b INT)");
    sql("INSERT INTO tbccharacters.loose VALUES (1, 2)");
    open_table("people");

    // O'Brien\ then é: the bytes stored are the typed ones.
    ASSERT_TRUE(open_edit("p2"));
    h_.frame();
    h_.ui.type_text("O'Brien\\");
    h_.ui.press_key(ImGuiKey_Enter);
    step(3);
    EXPECT_TRUE(shows("O'Brien\\"));
    ASSERT_TRUE(open_edit("O'Brien\\"));
    append_to_cell(h_, "é");
    h_.ui.press_key(ImGuiKey_Enter);
    step(3);

    EXPECT_EQ(column("SELECT HEX(name) FROM tbccharacters.people WHERE id = 2"),
              std::vector<std::string>{"4F27427269656E5CC3A9"});

    // Escape writes nothing.
    ASSERT_TRUE(open_edit("p3"));
    append_to_cell(h_, "x");
    h_.ui.press_key(ImGuiKey_Escape);
    step(2);
    EXPECT_EQ(column("SELECT name FROM tbccharacters.people WHERE id = 3"), std::vector<std::string>{"p3"});

    // Edit, Suivant, Enter: no other record changes.
    const std::size_t writes_before = count_sent(is_write);
    ASSERT_TRUE(open_edit("p4"));
    append_to_cell(h_, "-changed");
    ASSERT_TRUE(click("Suivant ▶"));
    EXPECT_TRUE(shows("201–400 / 450 lignes au total"));
    h_.ui.press_key(ImGuiKey_Enter);
    step(2);
    EXPECT_EQ(count_sent(is_write), writes_before);
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.people WHERE name LIKE '%changed%'"),
              std::vector<std::string>{"0"});

    // "✖" then Confirmer deletes that one row, and the page reloads at its offset.
    ASSERT_TRUE(click("✖", 0));
    step(1);
    ASSERT_TRUE(click("Confirmer"));
    step(2);
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.people"), std::vector<std::string>{"449"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.people WHERE id = 201"), std::vector<std::string>{"0"});
    EXPECT_TRUE(shows("201–400 / 449 lignes au total"));
    EXPECT_EQ(count_sent([](const Command& c) { return is_command<Command::LoadTablePage>(c); }),
              count_sent(is_write) + 2)
        << "one reload per write, besides the table click and Suivant";

    // The key-less table: the note, no edit, delete or insert.
    ASSERT_TRUE(click("loose", 0, WidgetKind::Selectable));
    EXPECT_TRUE(
        shows("Table sans clé primaire : modification désactivée dans la grille (utilisez l'onglet Requête "
              "SQL ou HeidiSQL)."));
    EXPECT_EQ(h_.ui.find("✖"), nullptr);
    EXPECT_FALSE(h_.ui.find("Insérer une ligne")->enabled);
    ASSERT_TRUE(open_edit("2"));
    EXPECT_EQ(h_.ui.find("##cell_edit"), nullptr);
}

TEST_F(LiveExplorer, InsertConsoleAndStructure) {
    sql("CREATE TABLE tbccharacters.inventory (guid INT, slot INT, item INT NOT NULL DEFAULT 5, "
        "PRIMARY KEY (guid, slot), UNIQUE KEY (item))");
    std::string wide = "CREATE TABLE tbccharacters.wide (c1 INT PRIMARY KEY";
    for (int i = 2; i <= 130; ++i) wide += ", c" + std::to_string(i) + " INT DEFAULT " + std::to_string(i);
    sql(wide + ")");
    sql("INSERT INTO tbccharacters.wide (c1) VALUES (1)");
    open_table("inventory");

    // A row inserted through the form, its empty field left to the default.
    ASSERT_TRUE(click("Insérer une ligne"));
    ASSERT_TRUE(h_.ui.type_into("##value", "7"));
    ASSERT_TRUE(h_.ui.click("##value", 1, WidgetKind::TextField));
    h_.ui.type_text("1");
    ASSERT_TRUE(click("Confirmer"));
    step(2);
    EXPECT_EQ(column("SELECT CONCAT(guid, ',', slot, ',', item) FROM tbccharacters.inventory"),
              std::vector<std::string>{"7,1,5"});
    EXPECT_TRUE(shows("1–1 / 1 ligne au total"));

    // The structure: PRIMARY on both key columns, not on the unique one.
    ASSERT_TRUE(click("Structure", 0, WidgetKind::Selectable));
    EXPECT_EQ(h_.ui.find_all("PRIMARY").size(), 2u);
    EXPECT_TRUE(shows("int(11)"));
    // A table of 130 columns opens.
    ASSERT_TRUE(click("wide", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("c130"));
    ASSERT_TRUE(click("Données", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("1–1 / 1 ligne au total"));
    ASSERT_TRUE(click("127–130", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("130"));

    // The console: reads, the 500-row cut, a confirmed write, the history.
    ASSERT_TRUE(click("Requête SQL", 0, WidgetKind::Selectable));
    h_.app().explorer.console.editor_text = "SELECT seq FROM seq_1_to_3";
    ASSERT_TRUE(click("Exécuter (lecture)"));
    EXPECT_TRUE(shows("3 lignes"));
    h_.app().explorer.console.editor_text = "SELECT seq FROM seq_1_to_501";
    ASSERT_TRUE(click("Exécuter (lecture)"));
    EXPECT_TRUE(shows("500 lignes (tronqué à 500)"));
    h_.app().explorer.console.editor_text = "UPDATE inventory SET item = 9";
    ASSERT_TRUE(click("Exécuter (écriture)"));
    EXPECT_EQ(column("SELECT item FROM tbccharacters.inventory"), std::vector<std::string>{"5"});
    step(1);
    ASSERT_TRUE(click("Confirmer"));
    EXPECT_EQ(column("SELECT item FROM tbccharacters.inventory"), std::vector<std::string>{"9"});
    for (int i = 0; i < 20; ++i) {
        h_.app().explorer.console.editor_text = "SELECT " + std::to_string(i);
        ASSERT_TRUE(click("Exécuter (lecture)"));
    }
    ASSERT_TRUE(click("##sql_hist"));
    const ui::TraceItem* newest = h_.ui.find("SELECT 19", 0, WidgetKind::ComboItem);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(h_.ui.find("UPDATE inventory SET item = 9", 0, WidgetKind::ComboItem), nullptr) << "the 21st";
}

TEST_F(LiveExplorer, ConsoleWriteOutcomeOutlivesThePageReload) {
    sql("CREATE TABLE tbccharacters.t (id INT PRIMARY KEY, v INT NOT NULL)");
    sql("INSERT INTO tbccharacters.t VALUES (1, 1), (2, 2)");
    sql("CREATE TABLE tbccharacters.other (id INT PRIMARY KEY)");
    open_table("t");
    ASSERT_TRUE(click("Requête SQL", 0, WidgetKind::Selectable));
    const auto write = [&](std::string statement) {
        h_.app().explorer.console.editor_text = std::move(statement);
        EXPECT_TRUE(click("Exécuter (écriture)"));
        step(1);
        EXPECT_TRUE(click("Confirmer"));
        step(4);  // the write, then the reload of the page it asks for
    };

    write("UPDATE t SET v = 5");
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.t WHERE v = 5"), std::vector<std::string>{"2"});
    EXPECT_TRUE(shows("2 lignes affectées"));
    EXPECT_FALSE(state_.o.status.shared().snapshot_status().sql_write_done) << "the page was reloaded";

    // A refused statement keeps its error on screen, here and in the grid.
    write("UPDATE t SET nope = 1");
    EXPECT_TRUE(shows("L'instruction a échoué : Unknown column 'nope' in 'SET'"));
    ASSERT_TRUE(click("Données", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("L'instruction a échoué : Unknown column 'nope' in 'SET'"));
    EXPECT_TRUE(shows("1–2 / 2 lignes au total"));

    // The shown table dropped: its reload fails, said in French before the
    // server's text; the statement's outcome stays.
    const std::string dropped =
        "Lecture de la table tbccharacters.t impossible : Table 'tbccharacters.t' doesn't exist";
    ASSERT_TRUE(click("Requête SQL", 0, WidgetKind::Selectable));
    write("DROP TABLE t");
    EXPECT_TRUE(shows("0 ligne affectée"));
    ASSERT_TRUE(click("Données", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows(dropped));
    // The next statement replaces the outcome; a page that loads clears the reload's error.
    ASSERT_TRUE(click("other", 0, WidgetKind::Selectable));
    EXPECT_FALSE(shows(dropped));
    ASSERT_TRUE(click("Requête SQL", 0, WidgetKind::Selectable));
    EXPECT_TRUE(shows("0 ligne affectée"));
    h_.app().explorer.console.editor_text = "SELECT 1";
    ASSERT_TRUE(click("Exécuter (lecture)"));
    EXPECT_TRUE(shows("1 ligne"));
    EXPECT_FALSE(shows("0 ligne affectée"));
}

TEST_F(LiveExplorer, KeysThatAreNotUtf8NameTheirOwnRecord) {
    // é, U+FFFD itself and a lone FF byte: the last two show alike.
    sql("CREATE TABLE tbccharacters.raw (k VARBINARY(8) PRIMARY KEY, v VARCHAR(10) NOT NULL)");
    sql("INSERT INTO tbccharacters.raw VALUES (X'C3A9', 'a'), (X'EFBFBD', 'b'), (X'FF', 'c')");
    open_table("raw");
    EXPECT_EQ(h_.ui.find_all("\xEF\xBF\xBD").size(), 2u);

    ASSERT_TRUE(open_edit("c"));
    append_to_cell(h_, "!");
    h_.ui.press_key(ImGuiKey_Enter);
    step(3);
    EXPECT_EQ(column("SELECT CONCAT(HEX(k), '=', v) FROM tbccharacters.raw ORDER BY k"),
              (std::vector<std::string>{"C3A9=a", "EFBFBD=b", "FF=c!"}));

    ASSERT_TRUE(click("✖", 2));
    step(1);
    ASSERT_TRUE(click("Confirmer"));
    step(2);
    EXPECT_EQ(column("SELECT HEX(k) FROM tbccharacters.raw ORDER BY k"), (std::vector<std::string>{"C3A9", "EFBFBD"}));
}

}  // namespace
}  // namespace qro::test
