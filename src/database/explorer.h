#pragma once
// The SQL side of the database explorer: the catalogue reads, the paged table
// read, and the console's read and write statements (the SQL text they build
// on is in sql_text.h).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/connection.h"
#include "database/sql_text.h"
#include "shared/records.h"
#include "shared/result.h"

namespace qro::database {

inline constexpr std::string_view kNotAReadStatement =
    "Cette instruction n'est pas une lecture : utilisez « Exécuter (écriture) » après vérification.";

// A statement stopped by a stop of the server or the launcher's exit.
inline constexpr std::string_view kStatementCancelled = "Instruction interrompue par l'arrêt du serveur.";
// A read stopped at its time limit.
std::string read_time_limit_text(std::chrono::milliseconds limit);

// Shared by the thread that runs explorer calls and a thread that may stop
// them: the connections the running call has open. A stop sends KILL QUERY for
// each from a root connection of its own; the call then fails with
// kStatementCancelled, and a connection it opens later is refused.
class StatementWatch {
public:
    // A call starts or ends. A cancel reaches only the call running when it
    // comes; a refusal also every call that begins until accept().
    void begin();
    void end();
    // A connection of the running call; false when a stop came first.
    [[nodiscard]] bool attach(const DbContext& ctx, std::uint64_t connection_id);
    void detach(std::uint64_t connection_id);
    // Stops the running call, if any. Blocks for the KILL's connection (at most
    // the context's connect limit).
    void cancel();
    // Stops the running call as cancel() does, and refuses the calls that begin
    // until accept(): one about to begin when it comes is not missed.
    void refuse();
    void accept();
    // A stop came since the call began, or a refusal holds.
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    bool running_ = false;
    bool cancelled_ = false;
    bool refusing_ = false;
    std::optional<DbContext> ctx_;
    std::vector<std::uint64_t> connections_;
};

// How an explorer call runs: its reads end after `read_limit` (the server's
// max_statement_time; zero: no limit), and it shows its connections to `watch`.
struct StatementControl {
    std::chrono::milliseconds read_limit{0};
    StatementWatch* watch = nullptr;
};

struct ColumnOrder {
    std::string column;
    bool ascending = true;
    friend bool operator==(const ColumnOrder&, const ColumnOrder&) = default;
};

// One page of a table with the number of its rows that match the filter.
struct BrowsedRows {
    SqlRows rows;
    std::uint64_t total = 0;
};

// The names of the database's tables, in name order (as the application user).
Result<std::vector<std::string>> list_tables(const DbContext& ctx, std::string_view database,
                                             const StatementControl& control = {});
// The table's columns in column order (as the application user).
Result<std::vector<ColumnInfo>> list_columns(const DbContext& ctx, std::string_view database, std::string_view table,
                                             const StatementControl& control = {});
// One page of at most `limit` rows from `offset`; `filter` is a WHERE condition
// written by the player (blank: none). The count runs as the application user,
// the page as root.
Result<BrowsedRows> browse_table(const DbContext& ctx, std::string_view database, std::string_view table,
                                 std::string_view filter, const std::optional<ColumnOrder>& order, std::uint64_t offset,
                                 std::uint64_t limit, const StatementControl& control = {});
// A read statement as root, streamed: at most `limit` rows are kept, and
// `truncated` tells that more existed. Anything but a read is refused unsent;
// the statement runs in a read-only session, so that nothing behind it (a
// stored function, a sequence) changes data.
Result<SqlRows> run_read_query(const DbContext& ctx, std::string_view database, std::string_view statement,
                               std::uint64_t limit, const StatementControl& control = {});
// Any statement as root; the rows it changed.
Result<std::uint64_t> run_write_query(const DbContext& ctx, std::string_view database, std::string_view statement,
                                      const StatementControl& control = {});

// One result cell in each of the kinds a MySQL client can deliver.
struct SqlNull {};
struct SqlDateTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
};
struct SqlTime {
    bool negative = false;
    unsigned days = 0, hours = 0, minutes = 0, seconds = 0, microseconds = 0;
};
using SqlValue =
    std::variant<SqlNull, std::string_view, std::int64_t, std::uint64_t, float, double, SqlDateTime, SqlTime>;

// The text a grid cell shows: "NULL", bytes as UTF-8 with each invalid sequence
// as U+FFFD, numbers in plain decimal, dates and times between single quotes.
std::string format_sql_value(const SqlValue& value);

}  // namespace qro::database
