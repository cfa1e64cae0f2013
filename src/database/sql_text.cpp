/*
 * Builds SQL text without a connection: backquoted identifiers, quoted or hex text literals, the
 * read-only test, and one-record UPDATE, DELETE and INSERT statements. record_key picks a row's
 * primary-key cells, build_key_conditions turns each into "`col`=literal", and
 * build_primary_key_filter joins them for the update and delete statements. No state is shared
 * between calls.
 */
#include "database/sql_text.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "util/text.h"

namespace qro::database {
namespace {

// The whole value must be the word: "NULL" and "Null" match, while " null" and "nulls" do not.
bool is_null_word(std::string_view value) { return util::equals_ignoring_ascii_case(value, "null"); }

// ASCII letters, digits, '_' and '$' only, so any byte above 127 ends a word.
bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Whether the word INTO appears in the statement's code: outside quoted texts
// and identifiers and outside comments, but inside the executable comments
// (/*! … */, /*M! … */) that the server runs. Quotes are read with or without
// backslash escapes, as the server's mode has it.
bool has_into_word(std::string_view sql, bool backslash_escapes) {
    // The statement is scanned once, left to right, skipping quoted texts and plain comments.
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            // The loop runs to the same quote character. A doubled quote such as 'it''s' reads as
            // two adjacent quoted texts, which skips the same bytes. With backslash escapes, a
            // backslash skips the next byte in '…' and "…" but never in backquotes.
            for (++i; i < n && sql[i] != c; ++i)
                if (backslash_escapes && c != '`' && sql[i] == '\\') ++i;
            // This steps past the closing quote. An unclosed quote runs to the end of the
            // statement.
            ++i;
        } else if (c == '#' || (c == '-' && sql.substr(i, 2) == "--" &&
                                (i + 2 == n || static_cast<unsigned char>(sql[i + 2]) <= ' '))) {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const std::size_t code = sql.substr(i, 3) == "/*!" ? 3 : sql.substr(i, 4) == "/*M!" ? 4 : 0;
            if (code != 0) {
                // Its content counts as code, after the version number.
                for (i += code; i < n && sql[i] >= '0' && sql[i] <= '9'; ++i) {
                }
            } else {
                const std::size_t end = sql.find("*/", i + 2);
                i = end == std::string_view::npos ? n : end + 2;
            }
        } else if (is_word_byte(c)) {
            const std::size_t start = i;
            while (i < n && is_word_byte(sql[i])) ++i;
            // Whole words are compared, so "INTOX" and "my_into" do not count.
            if (util::equals_ignoring_ascii_case(sql.substr(start, i - start), "INTO")) return true;
        } else {
            ++i;
        }
    }
    return false;
}

// The key with a column's cell taken as `value` (none: NULL).
template <typename CellValue>
std::vector<KeyValue> key_of(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& row,
                             CellValue value) {
    // Columns are taken in table order and only primary-key ones are kept. A cell past the end of
    // the row gives none without calling `value`.
    std::vector<KeyValue> key;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].primary_key) key.push_back({columns[i].name, i < row.size() ? value(i) : std::nullopt});
    return key;
}

}  // namespace

// For example, a`b gives `a``b`.
std::string quote_identifier(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

bool is_read_only_statement(std::string_view statement) {
    // Only leading white space is skipped. A statement that opens with a comment fails the keyword
    // test.
    const std::string_view head = util::trim_start(statement);
    const bool read_word =
        std::ranges::any_of(std::initializer_list<std::string_view>{"SELECT", "SHOW", "DESCRIBE", "EXPLAIN", "DESC "},
                            [&](std::string_view keyword) {
                                return util::equals_ignoring_ascii_case(head.substr(0, keyword.size()), keyword);
                            });
    // SELECT … INTO OUTFILE or DUMPFILE writes a file as the server (INTO @v
    // too is no read): the write action, with its confirmation, runs them.
    return read_word && !has_into_word(statement, true) && !has_into_word(statement, false);
}

std::string quote_sql_text(std::string_view value) {
    // Invalid UTF-8 goes out as hex, two digits per byte: bytes FF 41 give X'FF41'. The reserve
    // covers X, the quotes and the digits.
    if (!util::is_valid_utf8(value)) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out = "X'";
        out.reserve(value.size() * 2 + 3);
        for (unsigned char c : value) {
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
        out += '\'';
        return out;
    }
    // Backslash and single quote each get a backslash before them: it's gives 'it\'s'.
    std::string out = "'";
    out.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

std::string quote_sql_literal(std::string_view value) {
    // "null" gives the bare NULL; "nulls" or "" gives a quoted text.
    return is_null_word(value) ? std::string("NULL") : quote_sql_text(value);
}

std::vector<std::string> build_quoted_identifiers(const std::vector<ColumnInfo>& columns,
                                                  const std::vector<std::string>& values) {
    std::vector<std::string> out;
    // An empty value leaves its column out. build_quoted_values applies the same test, which keeps
    // index i of the two lists on the same column.
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i)
        if (!values[i].empty()) out.push_back(quote_identifier(columns[i].name));
    return out;
}

std::vector<std::string> build_quoted_values(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values)
        if (!v.empty()) out.push_back(quote_sql_literal(v));
    return out;
}

// A row index past the page gives an empty vector.
std::vector<std::string> row_bytes(const SqlRows& rows, std::size_t row) {
    if (row >= rows.rows.size()) return {};
    std::vector<std::string> out = rows.rows[row];
    // lower_bound requires raw_cells to be ordered by row. The loop then replaces the text of each
    // of this row's listed cells with its bytes, ignoring columns past the row's end.
    const auto first = std::ranges::lower_bound(rows.raw_cells, row, {}, &SqlRows::RawCell::row);
    for (auto it = first; it != rows.raw_cells.end() && it->row == row; ++it)
        if (it->column < out.size()) out[it->column] = it->bytes;
    return out;
}

std::vector<KeyValue> record_key(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& row) {
    return key_of(columns, row, [&](std::size_t i) -> std::optional<std::string> {
        // Without NULL flags, a key cell holding the word null is taken as NULL.
        if (is_null_word(row[i])) return std::nullopt;
        return row[i];
    });
}

std::vector<KeyValue> record_key(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& row,
                                 const std::vector<bool>& nulls) {
    return key_of(columns, row, [&](std::size_t i) -> std::optional<std::string> {
        // With flags, only a flagged cell is none, and a missing flag counts as not NULL.
        if (i < nulls.size() && nulls[i]) return std::nullopt;
        return row[i];
    });
}

std::vector<std::string> build_key_conditions(const std::vector<KeyValue>& key) {
    std::vector<std::string> out;
    for (const KeyValue& k : key)
        out.push_back(quote_identifier(k.column) + "=" + (k.value ? quote_sql_text(*k.value) : std::string("NULL")));
    return out;
}

std::vector<std::string> build_key_conditions(const std::vector<ColumnInfo>& columns,
                                              const std::vector<std::string>& row) {
    return build_key_conditions(record_key(columns, row));
}

std::vector<std::string> build_key_conditions(const std::vector<ColumnInfo>& columns,
                                              const std::vector<std::string>& row, const std::vector<bool>& nulls) {
    return build_key_conditions(record_key(columns, row, nulls));
}

std::string build_primary_key_filter(const std::vector<KeyValue>& key) {
    // For example, `a`='1' AND `b`='2'.
    return fmt::format("{}", fmt::join(build_key_conditions(key), " AND "));
}

std::string build_update_statement(std::string_view table, std::string_view column, std::string_view value,
                                   const std::vector<KeyValue>& key) {
    // LIMIT 1 keeps the statement to one row even when the key matches several.
    return fmt::format("UPDATE {} SET {}={} WHERE {} LIMIT 1", quote_identifier(table), quote_identifier(column),
                       quote_sql_literal(value), build_primary_key_filter(key));
}

std::string build_delete_statement(std::string_view table, const std::vector<KeyValue>& key) {
    // The same LIMIT 1 applies to deletions.
    return fmt::format("DELETE FROM {} WHERE {} LIMIT 1", quote_identifier(table), build_primary_key_filter(key));
}

std::string build_insert_statement(std::string_view table, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& values) {
    std::vector<std::string> names;
    // Columns are paired with values by index, and empty values are skipped as in
    // build_quoted_values.
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i)
        if (!values[i].empty()) names.push_back(quote_identifier(columns[i]));
    // With every value empty, the row is inserted with all defaults.
    if (names.empty()) return fmt::format("INSERT INTO {} () VALUES ()", quote_identifier(table));
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", quote_identifier(table), fmt::join(names, ","),
                       fmt::join(build_quoted_values(values), ","));
}

}  // namespace qro::database
