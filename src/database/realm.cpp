/*
 * Writes realm 1 into the login database and removes the PlayerBots module's random bots.
 * register_realm is one upsert, so running it again leaves a single row with the same values.
 * purge_random_bots first checks that the bot table exists. It then opens a transaction and calls
 * purge_in, which deletes the bot accounts one by one, empties the bot table and clears the guild
 * rows those deletions leave behind. The transaction is committed only after every step has
 * succeeded.
 */
#include "database/realm.h"

#include <fmt/format.h>

#include "database/accounts.h"
#include "database/databases.h"
#include "database/sql_text.h"
#include "shared/result.h"

namespace qro::database {

Result<void> register_realm(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    // The name goes between single quotes in the statement below, so it is escaped by the
    // connection first.
    const std::string name = conn->escape(kRealmName);
    // The first call inserts id 1. Later calls update only name, address, port, icon and
    // realmbuilds, so realmflags, timezone, allowedSecurityLevel and population keep whatever the
    // row already holds.
    return conn->execute(
        fmt::format("INSERT INTO {0}.realmlist "
                    "(id,name,address,port,icon,realmflags,timezone,allowedSecurityLevel,population,realmbuilds) "
                    "VALUES (1,'{1}','127.0.0.1',{2},0,0,1,0,0,'{3}') "
                    "ON DUPLICATE KEY UPDATE name='{1}', address='127.0.0.1', port={2}, icon=0, realmbuilds='{3}'",
                    kRealmDatabase, name, WORLD_SERVER_PORT, kRealmBuild));
}

namespace {

// Everything the purge removes, inside the caller's transaction.
Result<std::uint64_t> purge_in(Connection& conn) {
    // The ids come back as text: each account whose username begins with the random-bot prefix.
    auto ids = conn.query_column(
        fmt::format("SELECT id FROM {}.account WHERE username LIKE '{}%'", kRealmDatabase, kRandomBotPrefix));
    QRO_TRY(ids);
    std::uint64_t total = 0;
    for (const auto& text : *ids) {
        const auto id = parse_unsigned(text);
        // A non-numeric id ends the purge with an error, and the caller's transaction is never
        // committed.
        if (!id) return std::unexpected(fmt::format("identifiant de compte invalide : {}", text));
        // The total sums what delete_account_rows reports for each account.
        QRO_TRY_ASSIGN(const std::uint64_t deleted, delete_account_rows(conn, *id));
        total += deleted;
    }
    QRO_TRY(conn.execute(fmt::format("DELETE FROM {}.{}", kCharactersDatabase, kRandomBotTable)));
    // This runs after the accounts are deleted, so guilds led by a deleted bot's character no
    // longer find their leader and go.
    QRO_TRY(conn.execute(fmt::format("DELETE FROM {0}.guild WHERE leaderguid NOT IN (SELECT guid FROM {0}.characters)",
                                     kCharactersDatabase)));
    // Every other table of the characters database that has a guildid column is found in the
    // catalogue, so member and other guild tables are cleaned without being named here.
    auto tables = conn.query_column(fmt::format(
        "SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='guildid' AND "
        "table_name<>'guild'",
        kCharactersDatabase));
    QRO_TRY(tables);
    for (const auto& table : *tables)
        QRO_TRY(conn.execute(fmt::format("DELETE FROM {0}.{1} WHERE guildid NOT IN (SELECT guildid FROM {0}.guild)",
                                         kCharactersDatabase, quote_identifier(table))));
    return total;
}

}  // namespace

Result<std::uint64_t> purge_random_bots(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    // Without the module's table the purge could not be whole: nothing is touched.
    auto present = conn->query_count(
        fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='{}' AND table_name='{}'",
                    kCharactersDatabase, kRandomBotTable));
    // A failed count is turned into an error text by sql_error_text.
    QRO_TRY(present, sql_error_text);
    // A count of 0, or no count at all, refuses before any row changes.
    if (*present != std::optional<std::uint64_t>(1))
        return std::unexpected(fmt::format("la table {}.{} des PlayerBots est absente : aucun bot n'a été supprimé",
                                           kCharactersDatabase, kRandomBotTable));
    // One transaction: a failure part-way leaves every bot as it was.
    Transaction whole(*conn);
    QRO_TRY(whole.begin());
    auto purged = purge_in(*conn);
    // The failure text is extended so the caller knows nothing was deleted. Returning here skips
    // the commit below.
    QRO_TRY(purged, [](const std::string& e) { return e + " (aucun bot n'a été supprimé)"; });
    QRO_TRY(whole.commit());
    return purged;
}

}  // namespace qro::database
