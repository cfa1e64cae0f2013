#pragma once
// The database explorer's SQL text, made without a connection: the read test,
// literals and identifiers, and the statements that write one record. Pure
// functions of their arguments, for any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"

namespace qro::database {

// `name` with its backquotes doubled, between backquotes.
std::string quote_identifier(std::string_view name);

// Starts (after white space, ASCII case ignored) with SELECT, SHOW, DESCRIBE,
// EXPLAIN or "DESC ", and has no INTO in its code (SELECT … INTO OUTFILE or
// DUMPFILE writes a file): quoted texts and comments other than the server's
// executable ones do not count.
bool is_read_only_statement(std::string_view statement);
// The word null in any case gives the SQL NULL; anything else a quoted text.
std::string quote_sql_literal(std::string_view value);
// Always a quoted text, the word null included. Bytes that are not valid UTF-8
// give a hex literal (X'FF'), which the server takes byte for byte.
std::string quote_sql_text(std::string_view value);
// For an inserted row: the quoted names of the columns whose value is not empty,
// and (below) the literals of those values; the two lists stay aligned.
std::vector<std::string> build_quoted_identifiers(const std::vector<ColumnInfo>& columns,
                                                  const std::vector<std::string>& values);
std::vector<std::string> build_quoted_values(const std::vector<std::string>& values);

// The key of a page's row: each primary-key column with its cell (none past the
// end of the row, and for the word null in any case). With the row's NULL flags
// (SqlRows::nulls) only a NULL cell is none, so a key that holds the word null
// still finds its row. Empty for a table without a key column.
std::vector<KeyValue> record_key(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& row);
std::vector<KeyValue> record_key(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& row,
                                 const std::vector<bool>& nulls);
// "`key`=literal" for each key column (=NULL for none, which matches no row).
std::vector<std::string> build_key_conditions(const std::vector<KeyValue>& key);
// The same from a page's row, addressing one row of the page.
std::vector<std::string> build_key_conditions(const std::vector<ColumnInfo>& columns,
                                              const std::vector<std::string>& row);
std::vector<std::string> build_key_conditions(const std::vector<ColumnInfo>& columns,
                                              const std::vector<std::string>& row, const std::vector<bool>& nulls);
// The conditions joined by " AND ".
std::string build_primary_key_filter(const std::vector<KeyValue>& key);

// The bytes of a row's cells: their texts, with the bytes kept for those that
// are not valid UTF-8 (SqlRows::raw_cells).
std::vector<std::string> row_bytes(const SqlRows& rows, std::size_t row);

// The explorer's writes of one record. `value` is as typed (the word null is
// NULL); a key must name at least one column.
std::string build_update_statement(std::string_view table, std::string_view column, std::string_view value,
                                   const std::vector<KeyValue>& key);
std::string build_delete_statement(std::string_view table, const std::vector<KeyValue>& key);
// "INSERT INTO `t` (`a`,`b`) VALUES ('1','x')" over the non-empty values, or
// "INSERT INTO `t` () VALUES ()" when every value is empty.
std::string build_insert_statement(std::string_view table, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& values);

}  // namespace qro::database
