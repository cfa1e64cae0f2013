/*
 * Turns the explorer's database commands into requests for the explorer worker, and runs each
 * request on the worker against the database context it carries. On the orchestrator thread, the
 * run_arm overloads only post the command. On the worker, run_explorer_request takes the explorer
 * revision and sets the running mark. RequestRun then picks the arm by the command's type: it
 * calls the database function, or takes the refusal text when the request has no context. finish
 * stores the result and clears the mark in one locked stretch. HeidiSQL is spawned directly on the
 * orchestrator thread.
 */
#include "orchestrator/explorer_commands.h"

#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/explorer.h"
#include "paths/paths.h"
#include "platform/process.h"
#include "shared/result.h"
#include "util/local_services.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

using Clock = std::chrono::steady_clock;

// Stores a result and ends the running mark, in one locked stretch. A result
// read before the databases changed under the explorer (a restore, a start)
// is not stored over what it reads of the new ones.
template <typename Change>
void finish(const ExplorerReports& reports, std::optional<std::uint64_t> revision, Change change) {
    // The change is stored only if explorer_revision still equals the value read when the request
    // began; the running mark is cleared either way, so a stale result never leaves the explorer
    // shown as busy. A null revision, as fail_explorer_request passes, always stores.
    reports.status.with_lock([&](DirectFields& s) {
        if (!revision || *revision == s.explorer_revision) change(s);
        s.sql_running_since.reset();
    });
}

// One arm per ExplorerCommand alternative, picked by std::visit. When ctx is null, every arm
// builds an unexpected Result from `refusal` instead of touching the database, so a refusal
// reaches the same status fields a real failure would.
struct RequestRun {
    const database::DbContext* ctx;  // none: refused with `refusal`
    // Bound either to the request's own error text or to a static empty string, both of which
    // outlive the visit.
    const std::string& refusal;
    const ExplorerReports& reports;
    const database::StatementControl& control;
    std::uint64_t revision;  // the explorer's revision when the request began

    void operator()(Command::ListTables& c) const {
        auto names = ctx ? database::list_tables(*ctx, c.database, control)
                         : Result<std::vector<std::string>>(std::unexpected(refusal));
        finish(reports, revision, [&](DirectFields& s) {
            if (names) s.table_list = TableList{c.database, std::move(*names)};
            else s.browse_error = said(fmt::format("Lecture des tables de {} impossible", c.database), names.error());
        });
    }
    // Reads are capped at kConsoleRowLimit (500) rows; the outcome replaces the last statement's
    // outcome whether it holds rows or an error.
    void operator()(Command::RunQuery& c) const {
        auto rows = ctx ? database::run_read_query(*ctx, c.database, c.sql, kConsoleRowLimit, control)
                        : Result<SqlRows>(std::unexpected(refusal));
        finish(reports, revision, [&](DirectFields& s) {
            if (rows) s.sql_outcome = SqlOutcome{SqlOutcome::Rows{std::move(*rows)}};
            else s.sql_outcome = SqlOutcome{SqlOutcome::Error{said("La requête a échoué", rows.error())}};
        });
    }
    // The console's statement and the grid's three record writes all go through write(); the
    // grid's statement text is built here, on the worker.
    void operator()(Command::ExecuteStatement& c) const { write(c.database, c.sql, "L'instruction a échoué"); }
    void operator()(Command::UpdateCell& c) const {
        write(c.database, database::build_update_statement(c.table, c.column, c.value, c.key),
              fmt::format("Modification de {}.{} impossible", c.table, c.column));
    }
    void operator()(Command::DeleteRow& c) const {
        write(c.database, database::build_delete_statement(c.table, c.key),
              fmt::format("Suppression de la ligne de {} impossible", c.table));
    }
    void operator()(Command::InsertRow& c) const {
        write(c.database, database::build_insert_statement(c.table, c.columns, c.values),
              fmt::format("Insertion dans {} impossible", c.table));
    }
    void operator()(Command::LoadTablePage& c) const {
        auto page = ctx ? load_table_page(*ctx, c.database, c.table, c.filter, c.sort, c.offset, control)
                        : Result<TablePage>(std::unexpected(refusal));
        finish(reports, revision, [&](DirectFields& s) {
            // Only the grid changes: the last statement's outcome stays.
            if (page) {
                s.table_page = std::move(*page);
                s.browse_error.reset();
            } else {
                // The previous page stays on screen.
                s.browse_error =
                    said(fmt::format("Lecture de la table {}.{} impossible", c.database, c.table), page.error());
            }
            // Every page load, successful or not, clears sql_write_done; only write() sets it.
            s.sql_write_done = false;
        });
    }

    // The outcome is built and logged before the lock is taken, so the log send never runs inside
    // the locked stretch. Both success and failure are logged, the success line with the statement
    // cut to kLoggedStatementChars (160) characters.
    void write(const std::string& database, const std::string& statement, std::string_view what) const {
        auto affected = ctx ? database::run_write_query(*ctx, database, statement, control)
                            : Result<std::uint64_t>(std::unexpected(refusal));
        SqlOutcome outcome;
        if (affected) {
            log(fmt::format("SQL ({}) : {} — {}", database,
                            util::count_of(*affected, "ligne affectée", "lignes affectées"),
                            util::first_characters(statement, kLoggedStatementChars)));
            outcome.value = SqlOutcome::Affected{*affected};
        } else {
            log(fmt::format("SQL ({}) ERREUR : {}", database, affected.error()));
            outcome.value = SqlOutcome::Error{said(what, affected.error())};
        }
        finish(reports, revision, [&](DirectFields& s) {
            s.sql_outcome = std::move(outcome);
            s.sql_write_done = true;
        });
    }

    // The server's text after what failed; a refusal without a database says
    // it by itself.
    std::string said(std::string_view what, const std::string& error) const {
        // With a context, e.g. what "La requête a échoué" and the server's text give "La requête a
        // échoué : <text>"; a refusal's text stands alone.
        return ctx ? fmt::format("{} : {}", what, error) : error;
    }

    // Only the orchestrator thread writes the log: it takes the line from the channel.
    void log(std::string line) const { (void)reports.lines.send(std::move(line)); }
};

// Without a held context nothing is posted. The request holds its own copy of the context as it is
// at posting, so later changes to the orchestrator's context do not reach queued requests.
void post(Orchestrator& o, ExplorerCommand command) {
    assert_on_orchestrator_thread(o);
    if (!o.services.db_context) return;
    o.explorer.post(ExplorerRequest{std::move(command), *o.services.db_context});
}

}  // namespace

Result<TablePage> load_table_page(const database::DbContext& ctx, std::string_view database, std::string_view table,
                                  std::string_view filter, const std::optional<Command::SortOrder>& sort,
                                  std::uint64_t offset, const database::StatementControl& control) {
    TablePage out;
    // The columns are read first; a failure there returns before the page is browsed.
    QRO_TRY_ASSIGN(out.columns, database::list_columns(ctx, database, table, control));
    std::optional<database::ColumnOrder> order;
    // No sort means no ordering column is passed to browse_table.
    if (sort) order = database::ColumnOrder{sort->column, sort->ascending};
    QRO_TRY_ASSIGN(auto page,
                   database::browse_table(ctx, database, table, filter, order, offset, kExplorerPageRows, control));
    out.database_name = std::string(database);
    out.table_name = std::string(table);
    out.rows = std::move(page.rows);
    out.total = page.total;
    // The requested offset is echoed back with the total, so the grid can place this page among
    // the others.
    out.offset = offset;
    return out;
}

void run_explorer_request(ExplorerRequest& request, const ExplorerReports& reports,
                          const database::StatementControl& control) {
    // Static so that the reference RequestRun keeps stays valid when the request has a context and
    // no error text.
    static const std::string kNone;
    const database::DbContext* ctx = request.context ? &*request.context : nullptr;
    // The revision is read in the same locked stretch that sets the running mark; a refused
    // request, having no context, never shows as running.
    const std::uint64_t revision = reports.status.with_lock([&](DirectFields& s) {
        if (ctx) s.sql_running_since = Clock::now();
        return s.explorer_revision;
    });
    std::visit(RequestRun{ctx, request.context ? kNone : request.context.error(), reports, control, revision},
               request.command);
}

// The table list and page loads report into browse_error, and the statement commands into
// sql_outcome, matching where RequestRun would have put their results.
void fail_explorer_request(const ExplorerRequest& request, const ExplorerReports& reports, const std::string& text) {
    const bool browse = std::holds_alternative<Command::ListTables>(request.command) ||
                        std::holds_alternative<Command::LoadTablePage>(request.command);
    // No revision: this error is stored even if the databases changed since the request was
    // posted.
    finish(reports, std::nullopt, [&](DirectFields& s) {
        if (browse) s.browse_error = text;
        else s.sql_outcome = SqlOutcome{SqlOutcome::Error{text}};
    });
    (void)reports.lines.send(fmt::format("ERREUR explorateur : {}", text));
}

void run_arm(Orchestrator& o, Command::ListTables& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::RunQuery& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::ExecuteStatement& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::LoadTablePage& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::UpdateCell& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::DeleteRow& c) { post(o, std::move(c)); }
void run_arm(Orchestrator& o, Command::InsertRow& c) { post(o, std::move(c)); }

void refuse_explorer_request(Orchestrator& o, const Command& command, std::string_view text) {
    assert_on_orchestrator_thread(o);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Commands that are not ExplorerCommand alternatives compile to nothing here, so a
            // refusal of one of them is silently ignored.
            if constexpr (std::is_constructible_v<ExplorerCommand, T>)
                o.explorer.post(ExplorerRequest{c, std::unexpected(std::string(text))});
        },
        command.value);
}

void run_arm(Orchestrator& o, Command::OpenHeidiSql&) {
    assert_on_orchestrator_thread(o);
    // Without a database context HeidiSQL is not started, and nothing is logged.
    if (!o.services.db_context) return;
    const auto& credentials = o.services.db_context->credentials;
    platform::SpawnRequest launch;
    launch.program = paths::resolve_heidisql_exe(o.root);
    launch.working_dir = launch.program.parent_path();
    // The user name and password travel on HeidiSQL's command line, taken from the held context's
    // credentials.
    launch.args = {
        "-n=0",
        fmt::format("-h={}", kLoopbackAddress),
        fmt::format("-P={}", MARIADB_TCP_PORT),
        "-u=" + credentials.user,
        "-p=" + credentials.password,
        "-db=tbccharacters;tbcrealmd;tbcmangos;tbclogs",
    };
    launch.at_launcher_end = platform::LauncherEnd::LeavesIt;  // the player's own work in it
    auto child = platform::spawn(launch);
    // A spawn failure only reaches the log; the status is left as it is.
    if (!child) return log_line(o, "HeidiSQL : " + child.error());
    // Neither waited for nor kept.
    child->release();
    log_line(o, "HeidiSQL ouvert");
}

}  // namespace qro::orchestrator
