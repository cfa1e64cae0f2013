#pragma once
// Client connections to the installation's MariaDB server: the one recipe every
// SQL operation uses, and a connection that closes itself.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "credentials/credentials.h"
#include "shared/result.h"
#include "shared/stop_request.h"
#include "util/local_services.h"

struct st_mysql;

namespace qro::database {

// What every database operation takes: the installation root and the accounts.
struct DbContext {
    std::filesystem::path root;
    credentials::DbCredentials credentials;
    // How long one read or write of its connections may wait on the server, so
    // that a server that stops answering fails the statement instead of holding
    // its caller; 0 waits as long as the server takes. Whole seconds, rounded up.
    std::chrono::milliseconds io_limit{0};
    // How long a connection may take to open; 0 leaves it to the client library.
    // Whole seconds, rounded up.
    std::chrono::milliseconds connect_limit{0};
    // While a dump's tool is still writing its file, how long its reader pauses
    // at the file's end before looking again.
    std::chrono::milliseconds dump_follow_pause{0};
    // How long one statement of a dump may run, its wait for a table's lock
    // included (a session of the SQL program holding one would otherwise hold
    // the dump for the server's day); 0: as long as the server allows. Whole
    // seconds, rounded up.
    std::chrono::milliseconds dump_statement_limit{0};
    // How long a dump or an import may wait for a table that another session
    // keeps locked (the statement limit does not end that wait); 0: no watch.
    // The watch looks at the server's sessions every `dump_lock_poll`, each
    // look given as long at most (whole seconds, rounded up).
    std::chrono::milliseconds dump_lock_wait{0};
    std::chrono::milliseconds dump_lock_poll{1000};
};

struct ConnectionOpts {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::optional<std::string> database;
    std::chrono::seconds connect_timeout{0};
    // 0: none.
    std::chrono::seconds read_timeout{0};
    std::chrono::seconds write_timeout{0};
    friend bool operator==(const ConnectionOpts&, const ConnectionOpts&) = default;
};

// TCP to 127.0.0.1:3317 as root or as the application user, with the
// context's connect limit and its read and write limit.
ConnectionOpts build_connection_opts(const DbContext& ctx, bool as_root,
                                     std::optional<std::string_view> database = std::nullopt);

// One result: column labels and rows (a NULL cell is absent). A statement
// without a result set has no columns and reports the rows it changed.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::uint64_t affected_rows = 0;
};

// A failed statement: the client's text, and its error number so that callers
// can tell "no such table" from a lock time-out.
struct SqlError {
    unsigned code = 0;
    std::string text;
};
// Its text alone, as a QRO_TRY context: QRO_TRY(conn.query(sql), sql_error_text).
inline std::string sql_error_text(SqlError error) { return std::move(error.text); }

// One cell of a streamed row: its bytes (any length, zeros included), absent
// for SQL NULL. Valid during the row callback only.
using CellView = std::optional<std::string_view>;
// Gets each row in turn; returns false to read no further.
using RowSink = std::function<bool(std::span<const CellView> row)>;

inline constexpr unsigned kErrorUnknownDatabase = 1049;
inline constexpr unsigned kErrorUnknownTable = 1146;
inline constexpr unsigned kErrorQueryInterrupted = 1317;
inline constexpr unsigned kErrorStatementTimeout = 1969;
inline constexpr unsigned kErrorLockWaitTimeout = 1205;

class Connection {
public:
    // The error is the client's text.
    static Result<Connection> open(const ConnectionOpts& opts);

    Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Result<QueryResult, SqlError> query(std::string_view sql);
    // Runs a statement and discards its result; the error is the client's text.
    Result<void> execute(std::string_view sql);
    // The first column of the first row as an unsigned number; absent without a row.
    Result<std::optional<std::uint64_t>, SqlError> query_count(std::string_view sql);
    // The first column of every row (NULL cells left out).
    Result<std::vector<std::string>> query_column(std::string_view sql);

    // Sends one statement and reads its first result set row by row, keeping
    // nothing: `columns` gets the labels (none without a result set), then
    // `on_row` each row. When it stops early, the rest of the result and any
    // further result sets are read and dropped. A row that fails to arrive fails
    // the call.
    Result<void, SqlError> stream(std::string_view sql, std::vector<std::string>& columns, const RowSink& on_row);
    // Sends one statement, reads and drops every result it produced, and returns
    // the rows the last one changed (0 when it reported none).
    Result<std::uint64_t, SqlError> execute_counting(std::string_view sql);

    // The text made safe for a quoted SQL literal ('…'), for this connection's character set.
    std::string escape(std::string_view text);
    // The server's number for this connection (what KILL names).
    std::uint64_t server_thread_id() const;
    // Makes the read or write under way on another thread, and every later
    // one, fail at once (the socket is shut down; the handle stays to be closed).
    void cut();

private:
    explicit Connection(st_mysql* handle) : handle_(handle) {}
    st_mysql* handle_ = nullptr;
};

// A transaction on a connection: rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& conn) : conn_(conn) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (open_) (void)conn_.execute("ROLLBACK");
    }
    Result<void> begin() {
        auto r = conn_.execute("START TRANSACTION");
        open_ = r.has_value();
        return r;
    }
    Result<void> commit() {
        open_ = false;
        return conn_.execute("COMMIT");
    }

private:
    Connection& conn_;
    bool open_ = false;
};

// Root connection without a default database; the error reads "connexion SQL root : …".
Result<Connection> connect_root(const DbContext& ctx);

// How long a read may take in all (0: no limit of its own), and what ends it
// sooner: `stop`, asked every `poll`.
struct ReadBounds {
    std::chrono::milliseconds limit{0};
    shared::StopRequest stop{};
    std::chrono::milliseconds poll{100};
};
inline constexpr std::string_view kReadStopped = "lecture abandonnée : arrêt demandé";
// How the text of a read given up at its limit begins (the limit follows).
inline constexpr std::string_view kReadTimedOut = "pas de réponse de la base de données dans le délai";
using StatementResult = Result<QueryResult, SqlError>;

// `work` on a root connection of its own. The caller's wait ends at the limit,
// counted once for the connection and the work, or as soon as a stop is asked
// (kReadStopped): the work runs on a thread of its own, whose connection is
// then cut at the client (its statements fail at once), and the server ends
// what it ran once it sees the connection gone. Fails with the connection's
// error too; the work tells its own outcome through what it captures, which it
// no longer touches once this returns.
Result<void> run_root_within(const DbContext& ctx, const ReadBounds& bounds, std::function<void(Connection&)> work);
// The statements run in turn that way, each with its result.
Result<std::vector<StatementResult>> query_root_within(const DbContext& ctx, const std::vector<std::string>& statements,
                                                       const ReadBounds& bounds);

// The same read started without being waited for: the caller goes on with its
// work and takes the results once they are there. Destroying it cuts it,
// without waiting for its thread, which ends by itself.
class BackgroundRead {
public:
    BackgroundRead(const DbContext& ctx, std::vector<std::string> statements, std::chrono::milliseconds limit);
    BackgroundRead(BackgroundRead&&) noexcept;
    BackgroundRead& operator=(BackgroundRead&&) noexcept;
    ~BackgroundRead();
    // Without waiting: none while the statements still run within the limit;
    // past it the read is cut and fails as query_root_within's does. Once only.
    std::optional<Result<std::vector<StatementResult>>> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A cell read as an unsigned decimal number; absent when it is not one.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace qro::database
