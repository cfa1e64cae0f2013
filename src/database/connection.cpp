#include "database/connection.h"

#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <mysql.h>

#include "shared/result.h"

namespace qro::database {
namespace {

SqlError last_error(MYSQL* handle) { return {mysql_errno(handle), mysql_error(handle)}; }

struct ResultDeleter {
    void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};
// Freeing an unbuffered result reads its remaining rows from the connection.
using UnbufferedResult = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// Reads and drops whatever result sets follow the current one; their errors
// no longer matter to the caller.
void drop_further_results(MYSQL* handle) {
    while (mysql_more_results(handle)) {
        if (mysql_next_result(handle) != 0) return;
        UnbufferedResult(mysql_use_result(handle));
    }
}

}  // namespace

ConnectionOpts build_connection_opts(const DbContext& ctx, bool as_root, std::optional<std::string_view> database) {
    ConnectionOpts opts;
    opts.host = std::string(kLoopbackAddress);
    opts.port = MARIADB_TCP_PORT;
    opts.user = as_root ? std::string("root") : ctx.credentials.user;
    opts.password = as_root ? ctx.credentials.rootPassword : ctx.credentials.password;
    if (database) opts.database = std::string(*database);
    opts.connect_timeout = std::chrono::ceil<std::chrono::seconds>(ctx.connect_limit);
    opts.read_timeout = std::chrono::ceil<std::chrono::seconds>(ctx.io_limit);
    opts.write_timeout = opts.read_timeout;
    return opts;
}

Result<Connection> Connection::open(const ConnectionOpts& opts) {
    MYSQL* handle = mysql_init(nullptr);
    if (!handle) return std::unexpected(std::string("mysql_init : mémoire insuffisante"));
    Connection conn(handle);
    unsigned timeout = static_cast<unsigned>(opts.connect_timeout.count());
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Never a local socket, even though the host is the loopback address.
    mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    if (opts.read_timeout.count() > 0) {
        unsigned read = static_cast<unsigned>(opts.read_timeout.count());
        mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &read);
    }
    if (opts.write_timeout.count() > 0) {
        unsigned write = static_cast<unsigned>(opts.write_timeout.count());
        mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &write);
    }
    // The client library defaults to latin1, which garbles every accented letter.
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const char* db = opts.database ? opts.database->c_str() : nullptr;
    if (!mysql_real_connect(handle, opts.host.c_str(), opts.user.c_str(), opts.password.c_str(), db, opts.port, nullptr,
                            0))
        return std::unexpected(std::string(mysql_error(handle)));
    return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (handle_) mysql_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    if (handle_) mysql_close(handle_);
}

Result<QueryResult, SqlError> Connection::query(std::string_view sql) {
    if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) return std::unexpected(last_error(handle_));
    QueryResult result;
    MYSQL_RES* res = mysql_store_result(handle_);
    if (!res) {
        if (mysql_field_count(handle_) != 0) return std::unexpected(last_error(handle_));
        result.affected_rows = mysql_affected_rows(handle_);
        return result;
    }
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) result.columns.emplace_back(fields[i].name, fields[i].name_length);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lengths = mysql_fetch_lengths(res);
        auto& out = result.rows.emplace_back();
        out.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            if (row[i]) out.emplace_back(std::string(row[i], lengths[i]));
            else out.emplace_back(std::nullopt);
        }
    }
    mysql_free_result(res);
    return result;
}

Result<void> Connection::execute(std::string_view sql) {
    auto r = query(sql);
    QRO_TRY(r, sql_error_text);
    return {};
}

Result<std::optional<std::uint64_t>, SqlError> Connection::query_count(std::string_view sql) {
    QRO_TRY_ASSIGN(const QueryResult r, query(sql));
    if (r.rows.empty() || r.rows.front().empty() || !r.rows.front().front()) return std::nullopt;
    const std::string& text = *r.rows.front().front();
    auto value = parse_unsigned(text);
    if (!value) return std::unexpected(SqlError{0, "nombre attendu : " + text});
    return value;
}

Result<std::vector<std::string>> Connection::query_column(std::string_view sql) {
    auto r = query(sql);
    QRO_TRY(r, sql_error_text);
    std::vector<std::string> values;
    values.reserve(r->rows.size());
    for (auto& row : r->rows)
        if (!row.empty() && row.front()) values.push_back(std::move(*row.front()));
    return values;
}

Result<void, SqlError> Connection::stream(std::string_view sql, std::vector<std::string>& columns,
                                          const RowSink& on_row) {
    columns.clear();
    if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) return std::unexpected(last_error(handle_));
    UnbufferedResult res(mysql_use_result(handle_));
    if (!res) {
        if (mysql_field_count(handle_) != 0) return std::unexpected(last_error(handle_));
        drop_further_results(handle_);
        return {};
    }
    const unsigned n = mysql_num_fields(res.get());
    MYSQL_FIELD* fields = mysql_fetch_fields(res.get());
    for (unsigned i = 0; i < n; ++i) columns.emplace_back(fields[i].name, fields[i].name_length);
    std::vector<CellView> cells(n);
    while (true) {
        MYSQL_ROW row = mysql_fetch_row(res.get());
        if (!row) {
            if (mysql_errno(handle_) != 0) return std::unexpected(last_error(handle_));
            break;
        }
        unsigned long* lengths = mysql_fetch_lengths(res.get());
        for (unsigned i = 0; i < n; ++i)
            cells[i] = row[i] ? CellView(std::string_view(row[i], lengths[i])) : std::nullopt;
        if (!on_row(cells)) break;
    }
    res.reset();
    drop_further_results(handle_);
    return {};
}

Result<std::uint64_t, SqlError> Connection::execute_counting(std::string_view sql) {
    if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) return std::unexpected(last_error(handle_));
    std::uint64_t affected = 0;
    while (true) {
        UnbufferedResult res(mysql_use_result(handle_));
        if (res) {
            res.reset();
            if (mysql_errno(handle_) != 0) return std::unexpected(last_error(handle_));
            affected = 0;  // a result set reports no changed rows
        } else if (mysql_field_count(handle_) != 0) {
            return std::unexpected(last_error(handle_));
        } else {
            const my_ulonglong n = mysql_affected_rows(handle_);
            affected = n == static_cast<my_ulonglong>(-1) ? 0 : n;
        }
        if (!mysql_more_results(handle_)) return affected;
        if (mysql_next_result(handle_) > 0) return std::unexpected(last_error(handle_));
    }
}

std::string Connection::escape(std::string_view text) {
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n = mysql_real_escape_string(handle_, out.data(), text.data(), text.size());
    out.resize(n);
    return out;
}

std::uint64_t Connection::server_thread_id() const { return mysql_thread_id(handle_); }

void Connection::cut() { (void)mariadb_cancel(handle_); }  // a handle without a socket has nothing to cut

Result<Connection> connect_root(const DbContext& ctx) {
    auto conn = Connection::open(build_connection_opts(ctx, true));
    QRO_TRY(conn, "connexion SQL root");
    return conn;
}

// Named, as the background read holds one.
namespace bounded {

// `work` on a root connection of its own, on a thread of its own, which the
// owner waits for, looks at, or cuts at the client: the work's statements then
// fail at once, and the server ends what it ran once it sees the connection
// gone. A limit of 0 sets none; else the connection gives up a little after it
// by itself too. Destroying it cuts it and waits for the thread.
class BoundedWork {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_changed;
        // The thread's connection while the work runs on it: what a cut reaches.
        Connection* open = nullptr;
        bool cut = false;
        bool done = false;
        // The connection could not be opened, or the work threw.
        std::optional<std::string> error;
    };

    BoundedWork(const DbContext& ctx, std::chrono::milliseconds limit, std::function<void(Connection&)> work);
    BoundedWork(const BoundedWork&) = delete;
    BoundedWork& operator=(const BoundedWork&) = delete;
    ~BoundedWork();

    // True once the work has ended, waiting this long at most.
    bool wait_done(std::chrono::milliseconds length);
    bool past_limit() const;
    std::string timed_out_text() const;
    // Joins the thread, cutting the work first when it is `given_up` (the
    // outcome then): the connection's failure or the work's exception, else success.
    Result<void> end(std::optional<std::string> given_up);
    // Cuts the work and lets its thread end by itself, unwaited: the work may
    // touch only what it shares with the thread.
    void abandon();

private:
    void cut();
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds limit_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::thread thread_;
};

void run_bounded_work(BoundedWork::Shared& shared, const ConnectionOpts& opts,
                      const std::function<void(Connection&)>& work) {
    std::optional<std::string> error;
    try {
        auto conn = Connection::open(opts);
        if (!conn) {
            error = "connexion SQL root : " + conn.error();
        } else {
            bool cut = false;
            {
                std::lock_guard lock(shared.mutex);
                cut = shared.cut;
                if (!cut) shared.open = &*conn;
            }
            // Out of reach of a cut before the connection goes, however this ends.
            struct Unreachable {
                BoundedWork::Shared& shared;
                ~Unreachable() {
                    std::lock_guard lock(shared.mutex);
                    shared.open = nullptr;
                }
            } unreachable{shared};
            if (!cut) work(*conn);
        }
    } catch (const std::exception& e) {
        error = std::string(e.what());
    }
    std::lock_guard lock(shared.mutex);
    shared.error = std::move(error);
    shared.done = true;
    shared.done_changed.notify_all();
}

BoundedWork::BoundedWork(const DbContext& ctx, std::chrono::milliseconds limit, std::function<void(Connection&)> work)
    : shared_(std::make_shared<Shared>()), limit_(limit) {
    if (limit.count() > 0) deadline_ = std::chrono::steady_clock::now() + limit;
    ConnectionOpts opts = build_connection_opts(ctx, true);
    if (deadline_) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit);
        if (opts.connect_timeout.count() == 0 || opts.connect_timeout > seconds) opts.connect_timeout = seconds;
        // The thread ends by itself a little after the limit too, should a cut
        // not reach it; the caller's limit comes first.
        opts.read_timeout = seconds + std::chrono::seconds(1);
        opts.write_timeout = opts.read_timeout;
    }
    thread_ = std::thread([shared = shared_, opts, work = std::move(work)] { run_bounded_work(*shared, opts, work); });
}

BoundedWork::~BoundedWork() {
    if (!thread_.joinable()) return;
    cut();
    thread_.join();
}

bool BoundedWork::wait_done(std::chrono::milliseconds length) {
    std::unique_lock lock(shared_->mutex);
    return shared_->done_changed.wait_for(lock, length, [&] { return shared_->done; });
}

bool BoundedWork::past_limit() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }

void BoundedWork::cut() {
    std::lock_guard lock(shared_->mutex);
    shared_->cut = true;
    if (shared_->open) shared_->open->cut();
}

Result<void> BoundedWork::end(std::optional<std::string> given_up) {
    // Cut, the thread ends at once; still opening its connection, within the connect limit.
    if (given_up) cut();
    if (thread_.joinable()) thread_.join();
    if (given_up) return std::unexpected(std::move(*given_up));
    std::lock_guard lock(shared_->mutex);
    if (shared_->error) return std::unexpected(std::move(*shared_->error));
    return {};
}

void BoundedWork::abandon() {
    cut();
    if (thread_.joinable()) thread_.detach();
}

std::string BoundedWork::timed_out_text() const {
    return fmt::format("{} ({} s)", kReadTimedOut, std::chrono::ceil<std::chrono::seconds>(limit_).count());
}

}  // namespace bounded

using bounded::BoundedWork;

Result<void> run_root_within(const DbContext& ctx, const ReadBounds& bounds, std::function<void(Connection&)> work) {
    BoundedWork running(ctx, bounds.limit, std::move(work));
    const auto poll = std::max(bounds.poll, std::chrono::milliseconds(1));
    std::optional<std::string> given_up;
    while (!running.wait_done(poll)) {
        if (shared::stop_requested(bounds.stop)) given_up = std::string(kReadStopped);
        else if (running.past_limit()) given_up = running.timed_out_text();
        if (given_up) break;
    }
    return running.end(std::move(given_up));
}

namespace {

// Runs the statements in turn, each with its result (once cut, each fails at once).
std::function<void(Connection&)> statements_work(std::vector<std::string> statements,
                                                 std::shared_ptr<std::vector<StatementResult>> results) {
    return [statements = std::move(statements), results = std::move(results)](Connection& conn) {
        for (const auto& sql : statements) results->push_back(conn.query(sql));
    };
}

}  // namespace

Result<std::vector<StatementResult>> query_root_within(const DbContext& ctx, const std::vector<std::string>& statements,
                                                       const ReadBounds& bounds) {
    auto results = std::make_shared<std::vector<StatementResult>>();
    QRO_TRY(run_root_within(ctx, bounds, statements_work(statements, results)));
    return std::move(*results);
}

struct BackgroundRead::State {
    // Shared with the thread, which may outlive a read its owner dropped.
    std::shared_ptr<std::vector<StatementResult>> results = std::make_shared<std::vector<StatementResult>>();
    std::optional<BoundedWork> work;
    // A dropped read is cut, never waited for: its thread ends by itself.
    ~State() {
        if (work) work->abandon();
    }
};

BackgroundRead::BackgroundRead(const DbContext& ctx, std::vector<std::string> statements,
                               std::chrono::milliseconds limit)
    : state_(std::make_unique<State>()) {
    state_->work.emplace(ctx, limit, statements_work(std::move(statements), state_->results));
}

BackgroundRead::BackgroundRead(BackgroundRead&&) noexcept = default;
BackgroundRead& BackgroundRead::operator=(BackgroundRead&&) noexcept = default;
BackgroundRead::~BackgroundRead() = default;

std::optional<Result<std::vector<StatementResult>>> BackgroundRead::take() {
    auto& work = *state_->work;
    std::optional<std::string> given_up;
    if (!work.wait_done(std::chrono::milliseconds(0))) {
        if (!work.past_limit()) return std::nullopt;
        given_up = work.timed_out_text();
    }
    auto ended = work.end(std::move(given_up));
    if (!ended) return Result<std::vector<StatementResult>>(std::unexpect, std::move(ended.error()));
    return Result<std::vector<StatementResult>>(std::move(*state_->results));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace qro::database
