#include "orchestrator/explorer_commands.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/explorer.h"
#include "paths/paths.h"
#include "platform/process.h"
#include "util/local_services.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

void store_error(Orchestrator& o, std::string error) {
    o.status.with_lock([&](SharedStatus& s) { s.sql_outcome = SqlOutcome{SqlOutcome::Error{std::move(error)}}; });
}

void store_browse_error(Orchestrator& o, std::string error) {
    o.status.with_lock([&](SharedStatus& s) { s.browse_error = std::move(error); });
}

}  // namespace

std::expected<TablePage, std::string> load_table_page(const database::DbContext& ctx, std::string_view database,
                                                      std::string_view table, std::string_view filter,
                                                      const std::optional<Command::SortOrder>& sort,
                                                      std::uint64_t offset) {
    auto columns = database::list_columns(ctx, database, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    std::optional<database::ColumnOrder> order;
    if (sort) order = database::ColumnOrder{sort->column, sort->ascending};
    auto page = database::browse_table(ctx, database, table, filter, order, offset, kExplorerPageRows);
    if (!page) return std::unexpected(std::move(page.error()));
    TablePage out;
    out.database_name = std::string(database);
    out.table_name = std::string(table);
    out.columns = std::move(*columns);
    out.rows = std::move(page->rows);
    out.total = page->total;
    out.offset = offset;
    return out;
}

void run_arm(Orchestrator& o, Command::ListTables& c) {
    if (!o.db_context) return;
    auto names = database::list_tables(*o.db_context, c.database);
    if (!names) return store_browse_error(o, std::move(names.error()));
    o.status.with_lock([&](SharedStatus& s) { s.table_names = std::move(*names); });
}

void run_arm(Orchestrator& o, Command::RunQuery& c) {
    if (!o.db_context) return;
    auto rows = database::run_read_query(*o.db_context, c.database, c.sql, kConsoleRowLimit);
    if (!rows) return store_error(o, std::move(rows.error()));
    o.status.with_lock([&](SharedStatus& s) { s.sql_outcome = SqlOutcome{SqlOutcome::Rows{std::move(*rows)}}; });
}

void run_arm(Orchestrator& o, Command::ExecuteStatement& c) {
    if (!o.db_context) return;
    auto affected = database::run_write_query(*o.db_context, c.database, c.sql);
    SqlOutcome outcome;
    if (affected) {
        log_line(o, fmt::format("SQL ({}) : {} ligne(s) affectée(s) — {}", c.database, *affected,
                                util::first_characters(c.sql, kLoggedStatementChars)));
        outcome.value = SqlOutcome::Affected{*affected};
    } else {
        log_line(o, fmt::format("SQL ({}) ERREUR : {}", c.database, affected.error()));
        outcome.value = SqlOutcome::Error{std::move(affected.error())};
    }
    o.status.with_lock([&](SharedStatus& s) {
        s.sql_outcome = std::move(outcome);
        s.sql_write_done = true;
    });
}

void run_arm(Orchestrator& o, Command::LoadTablePage& c) {
    if (!o.db_context) return;
    auto page = load_table_page(*o.db_context, c.database, c.table, c.filter, c.sort, c.offset);
    o.status.with_lock([&](SharedStatus& s) {
        // Only the grid changes: the last statement's outcome stays.
        if (page) {
            s.table_page = std::move(*page);
            s.browse_error.reset();
        } else {
            // The previous page stays on screen.
            s.browse_error = std::move(page.error());
        }
        s.sql_write_done = false;
    });
}

void run_arm(Orchestrator& o, Command::OpenHeidiSql&) {
    if (!o.db_context) return;
    const auto& credentials = o.db_context->credentials;
    platform::SpawnRequest launch;
    launch.program = paths::resolve_heidisql_exe(o.root);
    launch.working_dir = launch.program.parent_path();
    launch.args = {
        "-n=0",
        fmt::format("-h={}", LOOPBACK_ADDRESS),
        fmt::format("-P={}", MARIADB_TCP_PORT),
        "-u=" + credentials.user,
        "-p=" + credentials.password,
        "-db=tbccharacters;tbcrealmd;tbcmangos;tbclogs",
    };
    launch.outlives_launcher = true;  // the player's own work in it
    auto child = platform::spawn(launch);
    if (!child) return log_line(o, "HeidiSQL : " + child.error());
    // Neither waited for nor kept.
    child->release();
    log_line(o, "HeidiSQL ouvert");
}

}  // namespace qro::orchestrator
