/*
 * Runs the explorer's catalogue reads, table browsing and free statements, each call on fresh
 * connections that close when it returns. ExplorerConnection opens each one, gives the call's
 * StatementWatch its server thread id so cancel() can send it a KILL QUERY, and takes the id back
 * when destroyed. Read connections get the control's read_limit as a server-side statement time,
 * and root reads are made read-only. StatementWatch expects begin() before a call and end() after
 * it; refuse() makes calls fail until accept(). Result cells are turned into display text by
 * ValueText through format_sql_value.
 */
#include "database/explorer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "shared/result.h"
#include "util/text.h"

namespace qro::database {
namespace {

// An explorer connection, shown to the call's watch while it is open; a
// refusal reads "connexion SQL : …", a stop that came first kStatementCancelled.
// Read connections get the time limit.
class ExplorerConnection {
public:
    // Fails with the "connexion SQL" context if the server refuses, or with kStatementCancelled if
    // the watch was stopped before or during the open.
    static Result<ExplorerConnection> open(const DbContext& ctx, bool as_root, std::optional<std::string_view> database,
                                           const StatementControl& control, bool read) {
        // Its reads end at their own limit, on the server; its writes have none.
        ConnectionOpts opts = build_connection_opts(ctx, as_root, database);
        opts.read_timeout = opts.write_timeout = std::chrono::seconds(0);
        auto conn = Connection::open(opts);
        QRO_TRY(conn, "connexion SQL");
        ExplorerConnection out(std::move(*conn));
        if (control.watch) {
            // watch_ is set only after attach succeeds, so the connection dropped here is never
            // detached from a watch it was never added to.
            if (!control.watch->attach(ctx, out.id_)) return std::unexpected(std::string(kStatementCancelled));
            out.watch_ = control.watch;
        }
        if (read && control.read_limit.count() > 0) {
            // Milliseconds become seconds with three decimals: a limit of 2500 ms gives "2.500",
            // one of 50 ms gives "0.050".
            const auto ms = control.read_limit.count();
            QRO_TRY(out.conn_.execute(fmt::format("SET SESSION max_statement_time = {}.{:03}", ms / 1000, ms % 1000)));
        }
        // The console's reads run as root: what writes behind one (a stored
        // function, a sequence) is refused by the server.
        if (read && as_root) QRO_TRY(out.conn_.execute("SET SESSION TRANSACTION READ ONLY"));
        // The server forgets a KILL QUERY that found its connection idle: a stop
        // that came before the statement is sent is seen here.
        if (control.watch && control.watch->cancelled()) return std::unexpected(std::string(kStatementCancelled));
        return out;
    }

    // The moved-from object loses its watch, so only one destructor detaches the id.
    ExplorerConnection(ExplorerConnection&& other) noexcept
        : conn_(std::move(other.conn_)), id_(other.id_), watch_(std::exchange(other.watch_, nullptr)) {}
    ExplorerConnection& operator=(ExplorerConnection&&) = delete;
    ~ExplorerConnection() {
        if (watch_) watch_->detach(id_);
    }
    Connection* operator->() { return &conn_; }

private:
    // conn_ is declared before id_, so it is already moved in when its thread id is read; swapping
    // the two fields would read an empty connection.
    explicit ExplorerConnection(Connection conn) : conn_(std::move(conn)), id_(conn_.server_thread_id()) {}
    Connection conn_;
    std::uint64_t id_ = 0;
    StatementWatch* watch_ = nullptr;
};

// A failed statement's text: ours for a read at its limit and for a stop.
std::string statement_error(SqlError error, const StatementControl& control) {
    // An interruption counts as our stop only when this call's watch was cancelled; any other
    // interruption keeps the server's own text.
    if (error.code == kErrorStatementTimeout) return read_time_limit_text(control.read_limit);
    if (error.code == kErrorQueryInterrupted && control.watch && control.watch->cancelled())
        return std::string(kStatementCancelled);
    return std::move(error.text);
}
// The same as a QRO_TRY context.
auto told_by(const StatementControl& control) {
    // Holds control by reference, so the returned function must not outlive the call's control.
    return [&control](SqlError error) { return statement_error(std::move(error), control); };
}

// Shortest text that reads back as the same value, never in exponent form.
template <typename Float>
std::string format_float(Float value) {
    // Fixed form of any finite double fits: at most 309 integer digits, or about 326 characters
    // for the smallest subnormal. A failure falls back to fmt's own form.
    std::array<char, 400> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer.data(), end);
}

// Text for each kind of SQL value: NULL bare, bytes as UTF-8 with invalid sequences replaced,
// dates and times quoted as SQL literals.
struct ValueText {
    std::string operator()(SqlNull) const { return "NULL"; }
    std::string operator()(std::string_view bytes) const { return util::utf8_lossy(bytes); }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(float v) const { return format_float(v); }
    std::string operator()(double v) const { return format_float(v); }
    std::string operator()(const SqlDateTime& t) const {
        // The shortest exact form is chosen: fractional seconds force the full form, a midnight
        // time leaves only the date.
        if (t.microsecond != 0)
            return fmt::format("'{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}'", t.year, t.month, t.day, t.hour, t.minute,
                               t.second, t.microsecond);
        if (t.hour != 0 || t.minute != 0 || t.second != 0)
            return fmt::format("'{:04}-{:02}-{:02} {:02}:{:02}:{:02}'", t.year, t.month, t.day, t.hour, t.minute,
                               t.second);
        return fmt::format("'{:04}-{:02}-{:02}'", t.year, t.month, t.day);
    }
    std::string operator()(const SqlTime& t) const {
        // Days are folded into hours, padded to at least three digits: 1 day and 2 hours reads
        // "026:…", 5 hours "005:…".
        const std::uint64_t hours = std::uint64_t{t.days} * 24 + t.hours;
        const char* sign = t.negative ? "-" : "";
        if (t.microseconds != 0)
            return fmt::format("'{}{:03}:{:02}:{:02}.{:06}'", sign, hours, t.minutes, t.seconds, t.microseconds);
        return fmt::format("'{}{:03}:{:02}:{:02}'", sign, hours, t.minutes, t.seconds);
    }
};

}  // namespace

// Rounds up to whole seconds, at least one: 1500 ms reads "2 s", 0 ms "1 s".
std::string read_time_limit_text(std::chrono::milliseconds limit) {
    const auto seconds = std::max<std::int64_t>(1, (limit.count() + 999) / 1000);
    return fmt::format("Lecture interrompue : elle a dépassé la durée maximale de {} s.", seconds);
}

void StatementWatch::begin() {
    std::lock_guard lock(mutex_);
    running_ = true;
    // A watch that is refusing starts each call already cancelled, so that call's first attach
    // fails.
    cancelled_ = refusing_;
}

void StatementWatch::end() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Once running_ is false, a late cancel() does nothing.
    connections_.clear();
}

bool StatementWatch::attach(const DbContext& ctx, std::uint64_t connection_id) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    // The context is kept so cancel() can open its own root connection to send the kills.
    ctx_ = ctx;
    connections_.push_back(connection_id);
    return true;
}

void StatementWatch::detach(std::uint64_t connection_id) {
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection_id);
}

// The ids are copied under the lock and killed outside it, so opening the killer connection never
// holds the mutex. A failed connection or KILL is ignored.
void StatementWatch::cancel() {
    std::optional<DbContext> ctx;
    std::vector<std::uint64_t> connections;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        cancelled_ = true;
        ctx = ctx_;
        connections = connections_;
    }
    if (connections.empty()) return;  // the next connection is refused
    // A connection that has closed meanwhile is unknown to the server: no harm.
    auto killer = connect_root(*ctx);
    if (!killer) return;
    for (std::uint64_t id : connections) (void)killer->execute(fmt::format("KILL QUERY {}", id));
}

void StatementWatch::refuse() {
    {
        std::lock_guard lock(mutex_);
        // refusing_ is set before cancel(), so the running call is stopped and every call begun
        // later is refused too.
        refusing_ = true;
    }
    cancel();
}

void StatementWatch::accept() {
    std::lock_guard lock(mutex_);
    refusing_ = false;
}

bool StatementWatch::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

Result<std::vector<std::string>> list_tables(const DbContext& ctx, std::string_view database,
                                             const StatementControl& control) {
    // A non-root read with no default database; the name is escaped into a string literal.
    QRO_TRY_ASSIGN(auto conn, ExplorerConnection::open(ctx, false, std::nullopt, control, true));
    auto result = conn->query(
        fmt::format("SELECT table_name FROM information_schema.tables WHERE table_schema='{}' ORDER BY table_name",
                    conn->escape(database)));
    QRO_TRY(result, told_by(control));
    std::vector<std::string> names;
    names.reserve(result->rows.size());
    for (auto& row : result->rows)
        if (!row.empty() && row.front()) names.push_back(std::move(*row.front()));
    return names;
}

Result<std::vector<ColumnInfo>> list_columns(const DbContext& ctx, std::string_view database, std::string_view table,
                                             const StatementControl& control) {
    QRO_TRY_ASSIGN(auto conn, ExplorerConnection::open(ctx, false, std::nullopt, control, true));
    auto result = conn->query(
        fmt::format("SELECT column_name, column_type, is_nullable, column_key, column_default, extra FROM "
                    "information_schema.columns WHERE table_schema='{}' AND table_name='{}' ORDER BY ordinal_position",
                    conn->escape(database), conn->escape(table)));
    QRO_TRY(result, told_by(control));
    std::vector<ColumnInfo> columns;
    columns.reserve(result->rows.size());
    for (auto& row : result->rows) {
        // Rows with fewer than the six selected cells are skipped.
        if (row.size() < 6) continue;
        ColumnInfo c;
        c.name = row[0].value_or("");
        c.column_type = row[1].value_or("");
        // Comparing the optional cell to the text is false for a NULL cell, so NULL reads as not
        // nullable and not a key.
        c.nullable = row[2] == "YES";
        c.primary_key = row[3] == "PRI";
        // Kept optional, so a NULL default stays apart from an empty-text default.
        c.default_value = std::move(row[4]);
        c.extra = row[5].value_or("");
        columns.push_back(std::move(c));
    }
    return columns;
}

Result<BrowsedRows> browse_table(const DbContext& ctx, std::string_view database, std::string_view table,
                                 std::string_view filter, const std::optional<ColumnOrder>& order, std::uint64_t offset,
                                 std::uint64_t limit, const StatementControl& control) {
    // A blank or all-space filter gives no WHERE clause; otherwise the trimmed text is used as the
    // condition of both the count and the page.
    const std::string_view condition = util::trim(filter);
    const std::string where = condition.empty() ? std::string() : fmt::format(" WHERE {}", condition);
    const std::string order_by =
        order ? fmt::format(" ORDER BY {} {}", quote_identifier(order->column), order->ascending ? "ASC" : "DESC")
              : std::string();
    const std::string quoted_table = quote_identifier(table);

    // The count's connection stays open until the page has been read.
    QRO_TRY_ASSIGN(auto conn, ExplorerConnection::open(ctx, false, database, control, true));
    // The count runs as the application user; the page below opens a second connection as root
    // through run_read_query, and both are on the watch.
    auto count = conn->query_count(fmt::format("SELECT COUNT(*) FROM {}{}", quoted_table, where));
    QRO_TRY(count, told_by(control));

    // The page goes through run_read_query's read-only check. The same limit is in the SQL and in
    // the stream cap, so the page is never marked truncated.
    QRO_TRY_ASSIGN(SqlRows page, run_read_query(ctx, database,
                                                fmt::format("SELECT * FROM {}{}{} LIMIT {} OFFSET {}", quoted_table,
                                                            where, order_by, limit, offset),
                                                limit, control));
    // An empty count result reads as zero rows.
    return BrowsedRows{std::move(page), count->value_or(0)};
}

Result<SqlRows> run_read_query(const DbContext& ctx, std::string_view database, std::string_view statement,
                               std::uint64_t limit, const StatementControl& control) {
    // Checked before any connection opens, so a refused statement costs no connection.
    if (!is_read_only_statement(statement)) return std::unexpected(std::string(kNotAReadStatement));
    QRO_TRY_ASSIGN(auto conn, ExplorerConnection::open(ctx, true, database, control, true));
    SqlRows out;
    std::vector<std::string> labels;
    auto streamed = conn->stream(statement, labels, [&](std::span<const CellView> cells) {
        // One row past the limit stops the stream and marks the result truncated without storing
        // it: with a limit of 100, the 101st row does this; with a limit of 0, the first.
        if (out.rows.size() >= limit) {
            out.truncated = true;
            return false;
        }
        auto& row = out.rows.emplace_back();
        auto& nulls = out.nulls.emplace_back();
        row.reserve(cells.size());
        nulls.reserve(cells.size());
        for (const CellView& cell : cells) {
            // Cells that are not valid UTF-8 keep their exact bytes, with their row and column
            // index, beside the lossy display text; row.size() before the push is the column
            // index.
            if (cell && !util::is_valid_utf8(*cell))
                out.raw_cells.push_back({out.rows.size() - 1, row.size(), std::string(*cell)});
            row.push_back(cell ? format_sql_value(*cell) : format_sql_value(SqlNull{}));
            // nulls tells a NULL cell from a text cell that reads "NULL".
            nulls.push_back(!cell);
        }
        return true;
    });
    QRO_TRY(streamed, told_by(control));
    out.columns.reserve(labels.size());
    // Column labels are filled in by the stream and shown as lossy UTF-8.
    for (const auto& label : labels) out.columns.push_back(util::utf8_lossy(label));
    return out;
}

Result<std::uint64_t> run_write_query(const DbContext& ctx, std::string_view database, std::string_view statement,
                                      const StatementControl& control) {
    // Writes run as root, with no statement time limit and no read-only session, and return the
    // server's affected-row count.
    QRO_TRY_ASSIGN(auto conn, ExplorerConnection::open(ctx, true, database, control, false));
    auto affected = conn->execute_counting(statement);
    QRO_TRY(affected, told_by(control));
    return *affected;
}

std::string format_sql_value(const SqlValue& value) { return std::visit(ValueText{}, value); }

}  // namespace qro::database
