#include "database/databases.h"

#include <fmt/format.h>
#include <algorithm>

#include "database/mariadb.h"
#include "database/sql_text.h"
#include "database/table_locks.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::database {
namespace {

constexpr std::array<std::string_view, 2> kUserHosts{"127.0.0.1", "localhost"};

// Recreating the characters database would wipe the player's characters. Only a
// database or table that does not exist lets the import go on: any other failure
// (a lock time-out, say) says nothing about what the table holds.
Result<void> refuse_populated_characters(Connection& conn) {
    auto count = conn.query_count(fmt::format("SELECT COUNT(*) FROM {}.characters", kCharactersDatabase));
    if (!count) {
        if (count.error().code == kErrorUnknownDatabase || count.error().code == kErrorUnknownTable) return {};
        return std::unexpected(std::move(count.error().text));
    }
    if (count->value_or(0) > 0)
        return std::unexpected(std::string(
            "la base characters contient des personnages : recréation refusée (restaurer une sauvegarde à la place)"));
    return {};
}

Result<void> import_custom_scripts(const DbContext& ctx, const ProgressText& progress, const shared::ToolWait& wait) {
    std::vector<fs::path> scripts = util::list_sql_scripts(ctx.root / "Server" / "Database" / "custom");
    std::sort(scripts.begin(), scripts.end());
    for (const auto& script : scripts) {
        if (progress) progress(fmt::format("complément {}", platform::path_text(script.filename())));
        QRO_TRY(import_sql_file(ctx, kWorldDatabase, script, wait));
    }
    return {};
}

bool import_marked(const fs::path& root, std::string_view database) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(import_mark_path(root, database), ec));
}

// Written through to the disk before the database is touched, so that even a
// power loss cannot leave a half-imported database without its mark.
Result<void> set_import_mark(const fs::path& root, std::string_view database) {
    const fs::path mark = import_mark_path(root, database);
    QRO_TRY(platform::create_folders(mark.parent_path()),
            util::as_disk_full_or(mark.parent_path(), mark.parent_path()));
    QRO_TRY(platform::write_file_replacing(mark, database), util::as_disk_full_or(mark.parent_path(), mark));
    return {};
}

// `names` with the marked databases added, all in table order.
void add_marked(const fs::path& root, std::vector<std::string>& names) {
    std::vector<std::string> all;
    for (const auto& db : kServerDatabases) {
        const bool listed = std::find(names.begin(), names.end(), db.name) != names.end();
        if (listed || import_marked(root, db.name)) all.emplace_back(db.name);
    }
    names = std::move(all);
}

}  // namespace

// Named, as the running dump holds one.
namespace lock_watch {

// The launcher's own look at the server while one of its tools runs: the
// tool's session is one opened after the watch's (a later id), as root, on
// the tool's database.
struct LockWatch {
    Connection conn;
    std::uint64_t opened_before_tool = 0;
};

std::optional<LockWatch> open_lock_watch(const DbContext& ctx) {
    if (ctx.dump_lock_wait <= std::chrono::milliseconds::zero()) return std::nullopt;
    ConnectionOpts opts = build_connection_opts(ctx, true);
    opts.read_timeout = std::chrono::ceil<std::chrono::seconds>(ctx.dump_lock_poll);
    opts.write_timeout = opts.read_timeout;
    auto conn = Connection::open(opts);
    // Without it the tool runs unwatched, as its own limits allow.
    if (!conn) return std::nullopt;
    const std::uint64_t id = conn->server_thread_id();
    return LockWatch{std::move(*conn), id};
}

// The sessions of the tool that have waited for a table's lock for `limit` or
// more, running a statement that begins with `statement` (any when empty).
Result<std::vector<std::string>> sessions_waiting_on_lock(LockWatch& watch, std::string_view database,
                                                          std::string_view statement, std::chrono::milliseconds limit) {
    return watch.conn.query_column(fmt::format(
        "SELECT ID FROM information_schema.processlist WHERE ID>{} AND USER='root' AND DB='{}' AND "
        "STATE LIKE 'Waiting for table%lock' AND INFO LIKE '{}%' AND TIME_MS>={}",
        watch.opened_before_tool, watch.conn.escape(database), watch.conn.escape(statement), limit.count()));
}

// A tool of the server (a dump, an import) waited for as `wait` says, and
// watched: one that waits past `lock_wait` for a table another session keeps
// locked is ended, naming the tables.
struct WatchedTool {
    platform::Child child;
    std::string database;
    TableUse use = TableUse::Read;
    // The statement the tool waits on a lock in (its LOCK TABLES for a dump).
    std::string_view waiting_statement;
    shared::ToolWait wait;
    std::optional<lock_watch::LockWatch> watch;
    std::chrono::milliseconds lock_wait{0};
    std::chrono::milliseconds lock_poll{0};
    std::chrono::steady_clock::time_point next_look{};
    // The tool waited past its limit for a locked table: why it ends.
    std::optional<std::string> lock_error;
    bool told_ended = false;

    // Looks at the server once a poll: a tool waiting past its limit for a
    // locked table gives up, naming the tables.
    void look_for_lock(std::string_view verb) {
        if (!watch || lock_error) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_look) return;
        next_look = now + lock_poll;
        auto waiting = lock_watch::sessions_waiting_on_lock(*watch, database, waiting_statement, lock_wait);
        // A server that does not answer the watch is watched no more: the
        // tool's own limits still hold.
        if (!waiting) return watch.reset();
        if (waiting->empty()) return;
        end_tool();
        // Its statement goes too, which would otherwise still run once the lock is lifted.
        for (const auto& id : *waiting)
            if (parse_unsigned(id)) (void)watch->conn.execute(fmt::format("KILL CONNECTION {}", id));
        const TablesOf tables[] = {{database, {}}};
        auto locked = tables_locked_by_others(watch->conn, use, tables);
        lock_error = fmt::format("{} de {} arrêté : {} depuis plus de {} s ; {}", verb, database,
                                 locked_tables_text(locked.value_or(std::vector<std::string>{}), database),
                                 std::chrono::ceil<std::chrono::seconds>(lock_wait).count(), kLockAdvice);
    }

    // Without waiting: the tool runs, no stop was asked and it has not waited
    // past its limit for a locked table.
    bool running(std::string_view verb) {
        if (child.try_wait() || shared::stop_requested(wait.stop_request)) return false;
        look_for_lock(verb);
        return !lock_error;
    }

    // Waits for the tool's end, or the end of its watch: the watch's own
    // poll, or the stop's when it is shorter.
    void watch_to_end(std::string_view verb) {
        if (!watch) return;
        const auto poll = wait.stop_request ? std::min(wait.poll, lock_poll) : lock_poll;
        while (running(verb)) (void)child.wait_for(std::max(poll, std::chrono::milliseconds(1)));
    }

    void tell_ended() {
        if (told_ended) return;
        told_ended = true;
        if (wait.ended) wait.ended(child.id());
    }
    void end_tool() {
        (void)child.kill();  // the wait below reaps it
        (void)child.wait();  // ended: only reaped
        tell_ended();
    }
    // Watched until its end (unless its reader did so), then its exit code;
    // `name` says which tool in the errors.
    Result<std::int32_t> finish(std::string_view verb, std::string_view name) {
        watch_to_end(verb);
        if (lock_error) return std::unexpected(*lock_error);
        auto end = shared::wait_for_tool(child, wait);
        if (!end) {
            end_tool();
            return std::unexpected(fmt::format("{} interrompu", name));
        }
        tell_ended();
        const platform::ExitStatus& code = *end;
        QRO_TRY(code, name);
        return *code;
    }
};

}  // namespace lock_watch

using lock_watch::WatchedTool;

Result<void> import_sql_file(const DbContext& ctx, std::string_view database, const fs::path& file,
                             const shared::ToolWait& wait) {
    // The tool reads the file as its input: it must be one that cannot block.
    QRO_TRY(platform::ReadOnlyFile::open(file), platform::path_text(file));
    auto options = ClientOptionFile::create(ctx);
    QRO_TRY(options, "mariadb.exe");
    // Opened first: the import's session is a later one.
    auto watch = lock_watch::open_lock_watch(ctx);
    platform::SpawnRequest launch;
    launch.program = mariadb_bin_dir(ctx.root) / "mariadb.exe";
    launch.args = build_mariadb_client_args(*options);
    launch.args.push_back("--max_allowed_packet=268435456");
    launch.args.emplace_back(database);
    // The file goes straight to the tool's input: it is never read into memory.
    launch.std_in = platform::StreamTarget::to_file(file);
    // An import that went on after a killed launcher would complete unseen, and
    // what the launcher said of its databases would no longer be so.
    launch.at_launcher_end = platform::LauncherEnd::EndsIt;
    auto child = platform::spawn(launch);
    QRO_TRY(child, "mariadb.exe");
    shared::tell_start_note("mariadb.exe", *child, wait);
    // Its DROP TABLE waits behind a table another session keeps locked (and
    // every reader of that table then waits behind it): the watch ends it.
    if (wait.started) wait.started(launch.program, child->id());
    WatchedTool tool{std::move(*child),
                     std::string(database),
                     TableUse::Replace,
                     {},
                     wait,
                     std::move(watch),
                     ctx.dump_lock_wait,
                     ctx.dump_lock_poll,
                     {},
                     std::nullopt,
                     false};
    auto code = tool.finish("import", "mariadb.exe");
    QRO_TRY(code);
    if (*code != 0)
        return std::unexpected(
            fmt::format("import de {} échoué ({})", platform::path_text(file), platform::exit_text(*code)));
    return {};
}

struct RunningDump::State {
    ClientOptionFile options;  // read by the tool: kept until it ends
    WatchedTool tool;
    fs::path output;
};

RunningDump::RunningDump(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningDump::RunningDump(RunningDump&&) noexcept = default;
RunningDump& RunningDump::operator=(RunningDump&&) noexcept = default;

RunningDump::~RunningDump() {
    if (!state_) return;
    // Abandoned: a tool left running would keep its tables locked.
    auto& tool = state_->tool;
    if (tool.child.valid() && !tool.child.try_wait()) tool.end_tool();
    else tool.tell_ended();
}

bool RunningDump::running() { return state_->tool.running("export"); }

Result<void> RunningDump::finish() {
    auto& tool = state_->tool;
    auto code = tool.finish("export", "mariadb-dump");
    QRO_TRY(code);
    std::error_code ec;
    if (*code != 0 || !fs::is_regular_file(state_->output, ec))
        return std::unexpected(fmt::format("export de {} échoué ({})", tool.database, platform::exit_text(*code)));
    return {};
}

Result<RunningDump> start_dump(const DbContext& ctx, std::string_view database, const fs::path& output,
                               const shared::ToolWait& wait) {
    auto options = ClientOptionFile::create(ctx);
    QRO_TRY(options, "mariadb-dump");
    // Opened first: the dump's session is a later one.
    auto watch = lock_watch::open_lock_watch(ctx);
    platform::SpawnRequest launch;
    launch.program = mariadb_bin_dir(ctx.root) / "mariadb-dump.exe";
    launch.args = build_mariadb_client_args(*options);
    for (const char* a : {"--lock-tables", "--add-drop-table", "--routines", "--triggers", "--skip-dump-date"})
        launch.args.emplace_back(a);
    // A table another client keeps locked fails the dump after this, rather than
    // after the server's own lock wait (a day).
    if (ctx.dump_statement_limit > std::chrono::milliseconds::zero())
        launch.args.push_back(fmt::format("--max-statement-time={}",
                                          std::chrono::ceil<std::chrono::seconds>(ctx.dump_statement_limit).count()));
    launch.args.push_back("--result-file=" + mariadb_path_argument(output));
    launch.args.emplace_back(database);
    // A dump that went on after a killed launcher would fill a work folder no one reads.
    launch.at_launcher_end = platform::LauncherEnd::EndsIt;
    auto child = platform::spawn(launch);
    QRO_TRY(child, "mariadb-dump");
    shared::tell_start_note("mariadb-dump", *child, wait);
    if (wait.started) wait.started(launch.program, child->id());
    return RunningDump(std::make_unique<RunningDump::State>(RunningDump::State{std::move(*options),
                                                                               WatchedTool{std::move(*child),
                                                                                           std::string(database),
                                                                                           TableUse::Read,
                                                                                           "LOCK TABLES",
                                                                                           wait,
                                                                                           std::move(watch),
                                                                                           ctx.dump_lock_wait,
                                                                                           ctx.dump_lock_poll,
                                                                                           {},
                                                                                           std::nullopt,
                                                                                           false},
                                                                               output}));
}

Result<void> dump_database(const DbContext& ctx, std::string_view database, const fs::path& output,
                           const shared::ToolWait& wait) {
    auto dump = start_dump(ctx, database, output, wait);
    QRO_TRY(dump);
    return dump->finish();
}

Result<void> install_databases(const DbContext& ctx, const std::vector<std::string>& names,
                               const ProgressText& progress, const shared::ToolWait& wait) {
    auto listed = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    if (listed(kCharactersDatabase)) QRO_TRY(refuse_populated_characters(*conn));

    const std::string user = conn->escape(ctx.credentials.user);
    const std::string password = conn->escape(ctx.credentials.password);
    // Every call, so that the server's password always matches the credentials file.
    for (auto host : kUserHosts) {
        QRO_TRY(
            conn->execute(fmt::format("CREATE USER IF NOT EXISTS '{}'@'{}' IDENTIFIED BY '{}'", user, host, password)));
        QRO_TRY(conn->execute(fmt::format("ALTER USER '{}'@'{}' IDENTIFIED BY '{}'", user, host, password)));
    }

    const fs::path dumps = paths::resolve_sql_dump_dir(ctx.root);
    for (const auto& db : kServerDatabases) {
        if (!listed(db.name)) continue;
        // The step within its sequence's own text ("import des données … (base tbcmangos)").
        if (progress) progress(fmt::format("base {}", db.name));
        QRO_TRY(set_import_mark(ctx.root, db.name));
        const std::string quoted = quote_identifier(db.name);
        QRO_TRY(conn->execute(fmt::format("DROP DATABASE IF EXISTS {}", quoted)));
        QRO_TRY(conn->execute(
            fmt::format("CREATE DATABASE {} DEFAULT CHARSET utf8mb3 COLLATE utf8mb3_general_ci", quoted)));
        for (auto host : kUserHosts)
            QRO_TRY(conn->execute(fmt::format("GRANT ALL PRIVILEGES ON {}.* TO '{}'@'{}'", quoted, user, host)));
        QRO_TRY(import_sql_file(ctx, db.name, dumps / db.dump_file, wait));
        if (db.name == kRealmDatabase) {
            // The dump's sample accounts would be open doors with known passwords.
            QRO_TRY(conn->execute(fmt::format(
                "DELETE FROM {}.account WHERE username IN ('ADMINISTRATOR','GAMEMASTER','MODERATOR','PLAYER')",
                quoted)));
        }
        if (db.name == kWorldDatabase) QRO_TRY(import_custom_scripts(ctx, progress, wait));
        QRO_TRY(clear_import_mark(ctx.root, db.name));
    }
    return conn->execute("FLUSH PRIVILEGES");
}

fs::path import_mark_path(const fs::path& root, std::string_view database) {
    return mariadb_datadir(root) / fmt::format(".import-en-cours-{}", database);
}

Result<void> clear_import_mark(const fs::path& root, std::string_view database) {
    const fs::path mark = import_mark_path(root, database);
    QRO_TRY(platform::remove_file(mark), platform::path_text(mark));
    return {};
}

std::vector<std::string> find_marked_imports(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& db : kServerDatabases)
        if (import_marked(root, db.name)) names.emplace_back(db.name);
    return names;
}

Result<std::vector<std::string>> find_missing_databases(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    auto present = conn->query_column(fmt::format(
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name IN ('{}','{}','{}','{}')",
        kServerDatabases[0].name, kServerDatabases[1].name, kServerDatabases[2].name, kServerDatabases[3].name));
    QRO_TRY(present);
    std::vector<std::string> missing;
    for (const auto& db : kServerDatabases)
        if (std::find(present->begin(), present->end(), db.name) == present->end()) missing.emplace_back(db.name);
    add_marked(ctx.root, missing);
    return missing;
}

Result<std::vector<std::string>> find_incomplete_databases(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    std::vector<std::string> incomplete;
    for (const auto& db : kServerDatabases) {
        auto count = conn->query_count(
            fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='{}' AND table_name='{}'",
                        db.name, db.version_table));
        QRO_TRY(count, sql_error_text);
        if (*count != std::optional<std::uint64_t>(1)) incomplete.emplace_back(db.name);
    }
    add_marked(ctx.root, incomplete);
    return incomplete;
}

}  // namespace qro::database
