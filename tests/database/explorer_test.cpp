// The explorer's pure SQL text builders, read test and cell formatting.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "database/explorer.h"

using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;

TEST(ReadOnlyStatement, OnlyTheFiveLeadingWordsPass) {
    const struct {
        std::string_view statement;
        bool read_only;
    } cases[] = {
        {"SELECT 1", true},
        {"  select 1", true},
        {"\t\n\xE2\x80\x83SeLeCt 1", true},  // tabs, line breaks and Unicode spaces before it
        {"SHOW TABLES", true},
        {"desc t", true},
        {"describe t", true},
        {"explain select 1", true},
        {"SELECTX", true},  // no word boundary is asked for
        {"DESC", false},
        {"DESC\tt", false},
        {"DESC\nt", false},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false},
        {"(SELECT 1)", false},
        {"/* c */ SELECT 1", false},
        {"UPDATE t SET a=1", false},
        {"", false},
        {"   ", false},
        {"s\xC3\xA9lect 1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_read_only_statement(c.statement), c.read_only) << c.statement;
}

TEST(ReadOnlyStatement, AnIntoOutsideStringsAndCommentsMakesItAWrite) {
    const struct {
        std::string_view statement;
        bool read_only;
    } cases[] = {
        {"SELECT 1 INTO OUTFILE '/tmp/x'", false},
        {"select * from t into dumpfile '/tmp/x'", false},
        {"SELECT a FROM t INTO @v", false},
        {"SELECT 1\tInTo\nOUTFILE 'x'", false},
        {"SELECT 1 INTO/**/OUTFILE 'x'", false},
        {"SELECT 1 INTO`x`", false},
        {"SELECT 'a' INTO\xE2\x80\x83OUTFILE 'x'", false},  // a Unicode space ends the word too
        // Executable comments are run by the server.
        {"SELECT 1 /*!INTO OUTFILE 'x' */", false},
        {"SELECT 1 /*!50000INTO OUTFILE 'x'*/", false},
        {"SELECT 1 /*M!100000 INTO DUMPFILE 'x' */", false},
        // Line comments end at the line; "--" needs a blank after it.
        {"SELECT 1 -- c\nINTO OUTFILE 'x'", false},
        {"SELECT 1 # c\nINTO OUTFILE 'x'", false},
        {"SELECT 1--1 INTO OUTFILE 'x'", false},
        // Quotes read with and without backslash escapes (the server's mode may drop them).
        {"SELECT 'it''s' INTO OUTFILE 'x'", false},
        {"SELECT '\\' INTO OUTFILE 'x' -- '", false},
        {"SELECT \"a\\\"\" INTO OUTFILE 'x'", false},
        {"EXPLAIN INSERT INTO t VALUES (1)", false},
        // Reads that only mention the word.
        {"SELECT 'into outfile' FROM t", true},
        {"SELECT \"x INTO y\", `into` FROM t", true},
        {"SELECT into_x, x_into, $into FROM t", true},
        {"SELECT 1 /* INTO OUTFILE 'x' */", true},
        {"SELECT 1 -- INTO OUTFILE 'x'", true},
        {"SELECT 1 # INTO OUTFILE 'x'", true},
        {"SELECT 'a''b' FROM t WHERE b = 'into'", true},
        // Read without escapes the word is outside the quotes: a write, to be safe.
        {"SELECT 'a\\'' FROM t WHERE b = 'into'", false},
        {"SHOW CREATE TABLE `into`", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_read_only_statement(c.statement), c.read_only) << c.statement;
}

TEST(QuoteSqlLiteral, NullWordIsTheSqlNullAndEverythingElseAQuotedText) {
    const struct {
        std::string_view value, literal;
    } cases[] = {
        {"NULL", "NULL"},
        {"null", "NULL"},
        {"NuLl", "NULL"},
        {"null ", "'null '"},
        {" null", "' null'"},
        {"", "''"},
        {"O'Neil", "'O\\'Neil'"},
        {"\\", "'\\\\'"},
        {"a\\'b", "'a\\\\\\'b'"},  // the backslash is doubled before the quote is escaped
        {"café \"x\"", "'café \"x\"'"},
        // Bytes that are not UTF-8 are written byte for byte.
        {"\xFF", "X'FF'"},
        {"a\xC3'(", "X'61C32728'"},
        {"\xEF\xBF\xBD", "'\xEF\xBF\xBD'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_sql_literal(c.value), c.literal) << c.value;
    EXPECT_EQ(quote_sql_text("null"), "'null'");
}

namespace {

ColumnInfo column(std::string name, bool key = false) {
    ColumnInfo c;
    c.name = std::move(name);
    c.primary_key = key;
    return c;
}

}  // namespace

TEST(SqlBuilders, InsertedRowLeavesEmptyValuesOutOfBothLists) {
    const std::vector<ColumnInfo> columns{column("id"), column("name"), column("level")};
    const Strings values{"", "5", "x"};
    EXPECT_EQ(build_quoted_identifiers(columns, values), (Strings{"`name`", "`level`"}));
    EXPECT_EQ(build_quoted_values(values), (Strings{"'5'", "'x'"}));
    // Pairs only up to the shorter list.
    EXPECT_EQ(build_quoted_identifiers(columns, Strings{"1"}), Strings{"`id`"});
    EXPECT_EQ(build_quoted_identifiers({column("id")}, Strings{"1", "2"}), Strings{"`id`"});
}

TEST(SqlBuilders, IdentifiersKeepTheirBackquotesInside) {
    const std::vector<ColumnInfo> columns{column("we`ird", true), column("b")};
    EXPECT_EQ(build_quoted_identifiers(columns, Strings{"1", "2"}), (Strings{"`we``ird`", "`b`"}));
    EXPECT_EQ(build_key_conditions(columns, Strings{"1", "2"}), Strings{"`we``ird`='1'"});
}

TEST(SqlBuilders, KeyConditionsFollowTheKeyColumnsInOrder) {
    EXPECT_EQ(build_key_conditions({column("a"), column("b")}, Strings{"1", "2"}), Strings{});
    const std::vector<ColumnInfo> columns{column("guid", true), column("name"), column("spell", true)};
    EXPECT_EQ(build_key_conditions(columns, Strings{"7", "O'Neil", "133"}), (Strings{"`guid`='7'", "`spell`='133'"}));
    // A short row gives NULL for the missing key cells, as does a cell that reads null.
    EXPECT_EQ(build_key_conditions(columns, Strings{"7"}), (Strings{"`guid`='7'", "`spell`=NULL"}));
    EXPECT_EQ(build_key_conditions(columns, Strings{"null", "x", "1"}), (Strings{"`guid`=NULL", "`spell`='1'"}));
}

TEST(SqlBuilders, KeyConditionsWithNullFlagsQuoteTheWordNullAsText) {
    const std::vector<ColumnInfo> columns{column("name", true), column("v"), column("k", true)};
    const Strings row{"NULL", "NULL", "NULL"};
    EXPECT_EQ(build_key_conditions(columns, row, {false, true, true}), (Strings{"`name`='NULL'", "`k`=NULL"}));
    EXPECT_EQ(build_key_conditions(columns, Strings{"a"}, {false}), (Strings{"`name`='a'", "`k`=NULL"}));
}

TEST(SqlBuilders, KeyConditionsOfBytesThatAreNotUtf8AreHexLiterals) {
    SqlRows rows;
    rows.rows = {{"\xEF\xBF\xBD", "x"}, {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}, {"\xC3\xA9", "z"}};
    rows.raw_cells = {{1, 0, "\xFF"}, {1, 1, "a\x80"}};
    EXPECT_EQ(row_bytes(rows, 0), (Strings{"\xEF\xBF\xBD", "x"}));
    EXPECT_EQ(row_bytes(rows, 1), (Strings{"\xFF", "a\x80"}));
    EXPECT_EQ(row_bytes(rows, 3), Strings{});
    const std::vector<ColumnInfo> columns{column("k", true), column("v", true)};
    EXPECT_EQ(build_key_conditions(columns, row_bytes(rows, 1), {false, false}), (Strings{"`k`=X'FF'", "`v`=X'6180'"}));
    EXPECT_EQ(build_key_conditions(columns, row_bytes(rows, 2)), (Strings{"`k`='\xC3\xA9'", "`v`='z'"}));
}

TEST(FormatSqlValue, EveryKindHasItsText) {
    const struct {
        SqlValue value;
        std::string_view text;
    } cases[] = {
        {SqlNull{}, "NULL"},
        {std::string_view("NULL"), "NULL"},
        {std::string_view("caf\xC3\xA9"), "caf\xC3\xA9"},
        {std::string_view("\xFF"), "\xEF\xBF\xBD"},
        {std::string_view("a\xC3(b"), "a\xEF\xBF\xBD(b"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},  // zeros are kept
        {std::int64_t{-42}, "-42"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {0.1, "0.1"},
        {5.0, "5"},
        {-2.5f, "-2.5"},
        {0.1f, "0.1"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {SqlDateTime{2024, 3, 9, 0, 0, 0, 0}, "'2024-03-09'"},
        {SqlDateTime{2024, 3, 9, 7, 5, 0, 0}, "'2024-03-09 07:05:00'"},
        {SqlDateTime{999, 1, 2, 0, 0, 0, 42}, "'0999-01-02 00:00:00.000042'"},
        {SqlTime{false, 0, 1, 2, 3, 0}, "'001:02:03'"},
        {SqlTime{true, 2, 3, 4, 5, 0}, "'-051:04:05'"},
        {SqlTime{false, 40, 0, 0, 0, 7}, "'960:00:00.000007'"},
        {SqlTime{true, 0, 0, 0, 1, 500000}, "'-000:00:01.500000'"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_sql_value(c.value), c.text) << c.text;
}

TEST(RunReadQuery, RefusesAWriteWithoutConnecting) {
    // No server is needed: the refusal comes before any connection.
    DbContext ctx{"/nonexistent", {"u", "p", "r"}};
    auto r = run_read_query(ctx, "tbcmangos", "UPDATE creature SET id=1", 500);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNotAReadStatement);
}

// A hold or the exit refuses the explorer's statements: one whose call begins
// just after it (its request already taken) is refused all the same, while a
// cancel reaches only the call running when it comes. No connection is
// attached when a stop comes, so nothing connects.
TEST(StatementWatch, ARefusalReachesTheCallAboutToBeginAndACancelOnlyTheRunningOne) {
    const DbContext ctx;
    StatementWatch watch;

    watch.refuse();
    watch.begin();
    EXPECT_TRUE(watch.cancelled());
    EXPECT_FALSE(watch.attach(ctx, 1));
    watch.end();
    watch.begin();
    EXPECT_TRUE(watch.cancelled()) << "refused until accepted";
    watch.end();

    watch.accept();
    watch.begin();
    EXPECT_FALSE(watch.cancelled());
    EXPECT_TRUE(watch.attach(ctx, 2));
    watch.detach(2);
    watch.cancel();
    EXPECT_TRUE(watch.cancelled());
    EXPECT_FALSE(watch.attach(ctx, 3));
    watch.end();

    watch.cancel();
    watch.begin();
    EXPECT_FALSE(watch.cancelled()) << "a cancel with nothing running reached a later call";
    EXPECT_TRUE(watch.attach(ctx, 4));
    watch.detach(4);
    watch.end();
}
