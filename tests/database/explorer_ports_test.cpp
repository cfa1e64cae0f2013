// The explorer's reads and writes against a real server, compared with what the
// mariadb client gives for the same statements.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/databases.h"
#include "database/explorer.h"
#include "database/mariadb.h"
#include "support/mariadb_fixture.h"
#include "util/text.h"

using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;

namespace {

// Every call in these tests names this schema, which SetUp installs before each test.
constexpr std::string_view kDb = "tbcmangos";

// Each test gets its own server from the base fixture, with the world schema installed on it, so a
// table made in one test is not seen by another.
class Explorer : public test::MariadbTest {
protected:
    void SetUp() override {
        test::MariadbTest::SetUp();
        // A fatal failure in the base SetUp means there may be no server, so the install is
        // skipped rather than run against nothing.
        if (HasFatalFailure()) return;
        // The world database alone: it also makes the application user.
        auto r = install_databases(ctx_, {std::string(kDb)}, [](std::string_view) {});
        ASSERT_TRUE(r) << r.error();
    }

    // 500 000 rows: a unique name, a group, and a note that is NULL for every third row.
    void make_big_table() {
        // The seq_1_to_500000 table is MariaDB's Sequence engine, giving ids 1 to 500000. For
        // example, seq 3 gives grp 3, name n3 and a NULL note, while seq 4 gives grp 4, name n4
        // and note 'x'.
        sql("CREATE TABLE tbcmangos.big (id INT UNSIGNED NOT NULL PRIMARY KEY, grp INT NOT NULL, "
            "name VARCHAR(20) NOT NULL, note VARCHAR(10) NULL)");
        sql("INSERT INTO tbcmangos.big SELECT seq, seq % 7, CONCAT('n', seq), IF(seq % 3 = 0, NULL, 'x') "
            "FROM tbcmangos.seq_1_to_500000");
    }

    // The client's batch output as rows of cells.
    std::vector<Strings> client_rows(std::string_view statement) {
        std::vector<Strings> rows;
        // Each output line becomes one row. The comparison of count.at(0) with the page total only
        // holds if this output has no header line.
        for (const auto& line : util::split_lines(test::mariadb_client_output(ctx_, kDb, statement))) {
            Strings& row = rows.emplace_back();
            for (std::size_t start = 0;;) {
                // When no tab is left, substr with npos minus start takes the rest of the line. So
                // a line without tabs gives one cell, and an empty line gives one empty cell.
                const auto tab = line.find('\t', start);
                row.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
        }
        return rows;
    }
};

}  // namespace

TEST_F(Explorer, PagesALargeTableWithTheRightTotal) {
    make_big_table();
    // Ascending by id, the row at offset k starts with id k+1, and the check on the first cell
    // relies on that.
    const std::optional<ColumnOrder> by_id = ColumnOrder{"id", true};
    const struct {
        std::uint64_t offset;
        std::size_t rows;
    } pages[] = {{0, 200}, {200, 200}, {499800, 200}, {499900, 100}, {500000, 0}};
    for (const auto& p : pages) {
        auto page = browse_table(ctx_, kDb, "big", "", by_id, p.offset, 200);
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(page->total, 500000u);
        EXPECT_FALSE(page->rows.truncated);
        ASSERT_EQ(page->rows.rows.size(), p.rows) << p.offset;
        EXPECT_EQ(page->rows.columns, (Strings{"id", "grp", "name", "note"}));
        if (p.rows != 0) {
            EXPECT_EQ(page->rows.rows.front().front(), std::to_string(p.offset + 1));
        }
    }

    // A filter of white space only is no filter.
    auto blank = browse_table(ctx_, kDb, "big", " \t ", std::nullopt, 0, 200);
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_EQ(blank->total, 500000u);
}

TEST_F(Explorer, FilterAndSortGiveWhatTheClientGives) {
    make_big_table();
    const struct {
        std::string_view filter;
        std::optional<ColumnOrder> order;
        std::uint64_t offset;
        // These are the clauses the client statements are built from. They expect the filter
        // trimmed and put after WHERE, and the column backquoted with its direction spelled out.
        std::string_view where, order_by;
    } cases[] = {
        {"  grp = 3 AND note IS NULL  ", ColumnOrder{"name", false}, 100, " WHERE grp = 3 AND note IS NULL",
         " ORDER BY `name` DESC"},
        {"id > 1000 AND id <= 1300", ColumnOrder{"id", true}, 0, " WHERE id > 1000 AND id <= 1300",
         " ORDER BY `id` ASC"},
        {"name LIKE 'n99%'", ColumnOrder{"name", true}, 1000, " WHERE name LIKE 'n99%'", " ORDER BY `name` ASC"},
    };
    for (const auto& c : cases) {
        auto page = browse_table(ctx_, kDb, "big", c.filter, c.order, c.offset, 200);
        ASSERT_TRUE(page) << page.error();
        const auto count = client_rows(fmt::format("SELECT COUNT(*) FROM `big`{}", c.where));
        EXPECT_EQ(Strings{std::to_string(page->total)}, count.at(0)) << c.filter;
        // The same limit of 200 passed to browse_table, so both sides hold the same window.
        const auto expected =
            client_rows(fmt::format("SELECT * FROM `big`{}{} LIMIT 200 OFFSET {}", c.where, c.order_by, c.offset));
        EXPECT_EQ(page->rows.rows, expected) << c.filter;
        // Each case is chosen to return rows, so an empty page cannot pass by matching an empty
        // client result.
        EXPECT_FALSE(expected.empty());
        // The note is NULL for the rows whose text says so, and only for them.
        for (std::size_t i = 0; i < page->rows.rows.size(); ++i)
            EXPECT_EQ(page->rows.nulls[i], (std::vector<bool>{false, false, false, page->rows.rows[i][3] == "NULL"}));
    }

    // Errors come back as the server words them.
    auto bad = browse_table(ctx_, kDb, "big", "nope = 1", std::nullopt, 0, 200);
    ASSERT_FALSE(bad);
    // The error keeps the name the server rejected, here the unknown column and below the unknown
    // table.
    EXPECT_NE(bad.error().find("nope"), std::string::npos) << bad.error();
    auto missing = browse_table(ctx_, kDb, "absent", "", std::nullopt, 0, 200);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("absent"), std::string::npos) << missing.error();
}

TEST_F(Explorer, ReadKeepsAtMostTheLimit) {
    const struct {
        std::uint64_t rows, limit;
        std::size_t kept;
        bool truncated;
    } cases[] = {{501, 500, 500, true}, {500, 500, 500, false}, {3, 2, 2, true}, {2, 2, 2, false}, {1, 0, 0, true}};
    for (const auto& c : cases) {
        auto r = run_read_query(ctx_, kDb, fmt::format("SELECT seq AS n FROM seq_1_to_{}", c.rows), c.limit);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->columns, Strings{"n"});
        EXPECT_EQ(r->rows.size(), c.kept) << c.rows;
        EXPECT_EQ(r->nulls.size(), c.kept);
        EXPECT_EQ(r->truncated, c.truncated) << c.rows;
        if (c.kept != 0) {
            // Since seq starts at 1, the last row kept holds the number of rows kept.
            EXPECT_EQ(r->rows.back(), Strings{std::to_string(c.kept)});
        }
    }
    // A statement without a result set gives an empty grid.
    auto empty = run_read_query(ctx_, kDb, "  select 1 from dual where 0", 500);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->rows.empty());
    EXPECT_FALSE(empty->truncated);
}

TEST_F(Explorer, CellsAreBinarySafeAndNullIsToldFromItsWord) {
    // The columns are a real NULL, the text NULL, bytes with zeros, a lone 0xFF byte, a non-ASCII
    // name and value, a decimal and a date.
    auto r = run_read_query(ctx_, kDb,
                            "SELECT NULL AS `vide`, 'NULL' AS texte, x'6100626300' AS bin, x'FF41' AS bad, "
                            "'caf\xC3\xA9' AS `caf\xC3\xA9`, 1.50 AS num, DATE '2024-01-02' AS d",
                            10);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->columns, (Strings{"vide", "texte", "bin", "bad", "caf\xC3\xA9", "num", "d"}));
    ASSERT_EQ(r->rows.size(), 1u);
    // The zeros in bin are kept, with its length fixed at 5. The invalid byte FF becomes U+FFFD,
    // followed by the A from 41. The decimal keeps its scale as 1.50.
    EXPECT_EQ(r->rows[0], (Strings{"NULL", "NULL", std::string("a\0bc\0", 5),
                                   "\xEF\xBF\xBD"
                                   "A",
                                   "caf\xC3\xA9", "1.50", "2024-01-02"}));
    // Only the real NULL is flagged, even though its text matches the word in the second column.
    EXPECT_EQ(r->nulls[0], (std::vector<bool>{true, false, false, false, false, false, false}));
}

TEST_F(Explorer, ARowThatFailsMidwayFailsTheWholeRead) {
    // Rows 1 and 2 come back before the subquery fails at seq 3. The read still returns only the
    // error, not a partial grid.
    auto r =
        run_read_query(ctx_, kDb, "SELECT seq, IF(seq = 3, (SELECT 1 UNION SELECT 2), seq) AS v FROM seq_1_to_5", 500);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("more than 1 row"), std::string::npos) << r.error();
}

TEST_F(Explorer, OneStatementPerCall) {
    sql("CREATE TABLE tbcmangos.t (id INT PRIMARY KEY)");
    sql("INSERT INTO tbcmangos.t VALUES (1), (2), (3)");
    // Both calls are refused. The check below shows the DELETE never ran and the table was not
    // dropped.
    EXPECT_FALSE(run_read_query(ctx_, kDb, "SELECT 1; DROP TABLE t", 500));
    EXPECT_FALSE(run_write_query(ctx_, kDb, "DELETE FROM t WHERE id = 1; DROP TABLE t"));
    EXPECT_EQ(column("SELECT id FROM tbcmangos.t ORDER BY id"), (Strings{"1", "2", "3"}));
}

TEST_F(Explorer, ReadsChangeNoDataAndWriteNoFile) {
    // MyISAM has no transactions, so a rollback could not undo the function's insert. The zero
    // count below therefore shows the insert never took place.
    sql("CREATE TABLE tbcmangos.t (id INT PRIMARY KEY) ENGINE=MyISAM");
    sql("CREATE SEQUENCE tbcmangos.s");
    sql("CREATE FUNCTION tbcmangos.f() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO tbcmangos.t VALUES (1); "
        "RETURN 1; END");
    // A function or a sequence that writes behind a read is refused by the server.
    for (const char* statement : {"SELECT f()", "SELECT NEXTVAL(s)", "SELECT SETVAL(s, 50)"}) {
        auto r = run_read_query(ctx_, kDb, statement, 10);
        ASSERT_FALSE(r) << statement;
        // The message is the server's own, passed through word for word.
        EXPECT_EQ(r.error(), "Cannot execute statement in a READ ONLY transaction") << statement;
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbcmangos.t"), Strings{"0"});
    // NEXTVAL gives 1 here, so neither the NEXTVAL nor the SETVAL(s, 50) sent as a read moved the
    // sequence.
    EXPECT_EQ(column("SELECT NEXTVAL(tbcmangos.s)"), Strings{"1"});

    const auto file = ctx_.root / "exported.txt";
    // The INTO sits in an executable comment, which the server would run. The read test catches it
    // and refuses with its own message, and no file is written.
    auto r = run_read_query(ctx_, kDb, fmt::format("SELECT 1 /*!INTO OUTFILE '{}' */", file.string()), 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNotAReadStatement);
    EXPECT_FALSE(std::filesystem::exists(file));
    // A read goes on working after them.
    EXPECT_EQ(run_read_query(ctx_, kDb, "SELECT 7", 10)->rows, std::vector<Strings>{{"7"}});
}

TEST_F(Explorer, WriteReturnsTheRowsItChanged) {
    sql("CREATE TABLE tbcmangos.t (id INT PRIMARY KEY, v INT)");
    // Affected counts are changed rows. The second identical UPDATE gives 0 because the rows
    // already hold 1. CALL p() counts the one row its DELETE removed, after its SELECT. The final
    // DELETE finds the 3 rows left.
    const struct {
        std::string_view statement;
        std::uint64_t affected;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 0), (2, 0), (3, 0), (4, 0)", 4},
        {"UPDATE t SET v = 1 WHERE id < 4", 3},
        {"UPDATE t SET v = 1 WHERE id < 4", 0},
        {"SELECT * FROM seq_1_to_100000", 0},  // a read sent as a write is read and dropped
        {"CREATE PROCEDURE p() BEGIN SELECT * FROM t; DELETE FROM t WHERE id = 4; END", 0},
        {"CALL p()", 1},
        {"DELETE FROM t", 3},
    };
    for (const auto& c : cases) {
        auto r = run_write_query(ctx_, kDb, c.statement);
        ASSERT_TRUE(r) << c.statement << ": " << r.error();
        EXPECT_EQ(*r, c.affected) << c.statement;
    }
    auto bad = run_write_query(ctx_, kDb, "UPDATE nope SET v = 1");
    ASSERT_FALSE(bad);
    // The server's message is returned as it stands.
    EXPECT_EQ(bad.error(), "Table 'tbcmangos.nope' doesn't exist");
}

TEST_F(Explorer, CatalogueNamesAreLiteralsAndIdentifiersAreQuoted) {
    // The table name holds a quote and a column name a backquote, so both the literal quoting and
    // the identifier quoting are put to work.
    sql("CREATE TABLE tbcmangos.`it's` (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "`na``me` VARCHAR(10) NULL DEFAULT 'a', v INT NOT NULL)");
    sql("CREATE TABLE tbcmangos.`we``ird` (k INT PRIMARY KEY)");
    sql("INSERT INTO tbcmangos.`it's` (`na``me`, v) VALUES ('b', 2), ('c', 1)");

    auto tables = list_tables(ctx_, kDb);
    ASSERT_TRUE(tables) << tables.error();
    EXPECT_NE(std::find(tables->begin(), tables->end(), "it's"), tables->end());
    EXPECT_NE(std::find(tables->begin(), tables->end(), "we`ird"), tables->end());
    // Tables are listed in case-insensitive order, judged by ASCII lower case.
    EXPECT_TRUE(std::is_sorted(tables->begin(), tables->end(), [](const auto& a, const auto& b) {
        return util::to_lower_ascii(a) < util::to_lower_ascii(b);
    }));
    // A name is a literal, never SQL: this one would list every schema's tables.
    auto injected = list_tables(ctx_, "x' OR '1'='1");
    // Taken as a literal, the name matches no schema, so the list is empty rather than an error.
    ASSERT_TRUE(injected) << injected.error();
    EXPECT_TRUE(injected->empty());

    auto columns = list_columns(ctx_, kDb, "it's");
    ASSERT_TRUE(columns) << columns.error();
    ASSERT_EQ(columns->size(), 3u);
    // The default keeps its quoting, as in 'a', and a column with no default gives nullopt. The
    // type is written with its display width, such as int(10) unsigned.
    EXPECT_EQ((*columns)[0], (ColumnInfo{"id", "int(10) unsigned", false, true, std::nullopt, "auto_increment"}));
    EXPECT_EQ((*columns)[1], (ColumnInfo{"na`me", "varchar(10)", true, false, "'a'", ""}));
    EXPECT_EQ((*columns)[2], (ColumnInfo{"v", "int(11)", false, false, std::nullopt, ""}));
    // An unknown table gives an empty list, not an error, unlike browse_table.
    auto none = list_columns(ctx_, kDb, "absent");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    // Sorted descending on the backquoted column, c comes before b.
    auto page = browse_table(ctx_, kDb, "it's", "", ColumnOrder{"na`me", false}, 0, 200);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->total, 2u);
    EXPECT_EQ(page->rows.rows, (std::vector<Strings>{{"2", "c", "1"}, {"1", "b", "2"}}));
    auto weird = browse_table(ctx_, kDb, "we`ird", "", std::nullopt, 0, 200);
    ASSERT_TRUE(weird) << weird.error();
    EXPECT_EQ(weird->rows.columns, Strings{"k"});

    // The window's statements built from a page address its rows.
    const Strings row = page->rows.rows[1];
    // Only id is a key column, so row {"1", "b", "2"} gives the single condition `id`='1'.
    const auto where = build_key_conditions(*columns, row, page->rows.nulls[1]);
    ASSERT_EQ(where, Strings{"`id`='1'"});
    auto updated = run_write_query(
        ctx_, kDb, fmt::format("UPDATE `it's` SET `na``me`={} WHERE {}", quote_sql_literal("O'Neil\\"), where[0]));
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(*updated, 1u);
    EXPECT_EQ(column("SELECT `na``me` FROM tbcmangos.`it's` WHERE id = 1"), Strings{"O'Neil\\"});
}

TEST_F(Explorer, EveryCallFailsAtItsConnectionWithTheServerStopped) {
    // The server is stopped first, so each call below has to fail when it tries to connect.
    ASSERT_TRUE(stop_mariadb(ctx_, std::chrono::seconds(30), std::chrono::milliseconds(300)));
    // An unexpected success returns a marker without the prefix, so the check below fails for it.
    auto error_of = [](const auto& r) { return r ? std::string("(réussi)") : r.error(); };
    const Strings errors = {
        error_of(list_tables(ctx_, kDb)),
        error_of(list_columns(ctx_, kDb, "t")),
        error_of(browse_table(ctx_, kDb, "t", "", std::nullopt, 0, 200)),
        error_of(run_read_query(ctx_, kDb, "SELECT 1", 500)),
        error_of(run_write_query(ctx_, kDb, "DELETE FROM t")),
    };
    // Each call reports a connection failure under the same prefix, whatever the call.
    for (const auto& e : errors) EXPECT_TRUE(e.starts_with("connexion SQL : ")) << e;
}
