/*
 * Finds the tables another session keeps locked by asking, table by table, for the lock a use
 * needs, with the lock wait set to zero. A held lock then fails at once with the lock-wait timeout
 * error instead of blocking. tables_locked_by_others probes over a given connection, and
 * find_locked_tables runs it on a root connection within the read bounds. locked_tables_text turns
 * the resulting list into the player's message.
 */
#include "database/table_locks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/sql_text.h"

namespace qro::database {
namespace {

// The client's own errors (a connection lost or cut) say nothing of the table.
constexpr unsigned kFirstClientError = 2000;

// Asks for the lock the use needs, without waiting; those that are taken are
// let go at once.
std::string probe_statement(TableUse use, const std::string& table) {
    switch (use) {
    // READ LOCAL matches the lock a dump takes.
    case TableUse::Read: return fmt::format("LOCK TABLES {} READ LOCAL", table);
    // WHERE FALSE reads no row, so the probe returns and changes nothing.
    case TableUse::Write: return fmt::format("SELECT 1 FROM {} WHERE FALSE FOR UPDATE", table);
    case TableUse::Replace: return fmt::format("LOCK TABLES {} WRITE", table);
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> tables_locked_by_others(Connection& conn, TableUse use,
                                                         std::span<const TablesOf> tables) {
    // This is set once, before any probe, so every probe fails at once. The setting stays on the
    // caller's session.
    QRO_TRY(conn.execute("SET SESSION lock_wait_timeout=0"));
    std::vector<std::string> locked;
    for (const TablesOf& of : tables) {
        std::vector<std::string> names(of.tables.begin(), of.tables.end());
        // An empty list means every base table of the database in name order, with views left out.
        if (names.empty()) {
            auto all = conn.query_column(
                fmt::format("SELECT table_name FROM information_schema.tables WHERE table_schema='{}' AND "
                            "table_type='BASE TABLE' ORDER BY table_name",
                            conn.escape(of.database)));
            QRO_TRY(all);
            names = std::move(*all);
        }
        for (const auto& table : names) {
            auto probe = conn.query(
                probe_statement(use, fmt::format("{}.{}", quote_identifier(of.database), quote_identifier(table))));
            if (probe) {
                // A successful LOCK TABLES is released at once. The Write probe takes no LOCK
                // TABLES, so there is nothing to release, and the unlock's own result is ignored.
                if (use != TableUse::Write) (void)conn.execute("UNLOCK TABLES");  // only a look
            } else if (probe.error().code == kErrorLockWaitTimeout) {
                locked.push_back(fmt::format("{}.{}", of.database, table));
            } else if (probe.error().code >= kFirstClientError) {
                return std::unexpected(std::move(probe.error().text));
            }
        }
    }
    // Names are listed in the order of `tables` and, within each, of its names.
    return locked;
}

Result<std::vector<std::string>> find_locked_tables(const DbContext& ctx, TableUse use,
                                                    std::span<const TablesOf> tables, const ReadBounds& bounds) {
    // The result starts empty and is replaced by the callback's result. An error from
    // run_root_within itself is returned first.
    Result<std::vector<std::string>> locked{std::vector<std::string>{}};
    QRO_TRY(
        run_root_within(ctx, bounds, [&](Connection& conn) { locked = tables_locked_by_others(conn, use, tables); }));
    return locked;
}

// One table names it, several are joined with ", ", and none gives the fallback database.
std::string locked_tables_text(const std::vector<std::string>& tables, std::string_view fallback) {
    std::string subject;
    if (tables.empty()) subject = fmt::format("une table de {} est verrouillée", fallback);
    else if (tables.size() == 1) subject = fmt::format("la table {} est verrouillée", tables.front());
    else subject = fmt::format("les tables {} sont verrouillées", fmt::join(tables, ", "));
    return subject + " par un autre programme (une session SQL : HeidiSQL, l'explorateur ou un autre outil)";
}

}  // namespace qro::database
