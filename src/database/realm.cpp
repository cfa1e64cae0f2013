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
    const std::string name = conn->escape(kRealmName);
    return conn->execute(
        fmt::format("INSERT INTO {0}.realmlist "
                    "(id,name,address,port,icon,realmflags,timezone,allowedSecurityLevel,population,realmbuilds) "
                    "VALUES (1,'{1}','127.0.0.1',{2},0,0,1,0,0,'{3}') "
                    "ON DUPLICATE KEY UPDATE name='{1}', address='127.0.0.1', port={2}, icon=0, realmbuilds='{3}'",
                    kRealmDatabase, name, WORLD_SERVER_PORT, kRealmBuild));
}

Result<std::uint64_t> purge_random_bots(const DbContext& ctx) {
    std::vector<std::string> names;
    {
        auto conn = connect_root(ctx);
        QRO_TRY(conn);
        auto rows = conn->query_column(
            fmt::format("SELECT username FROM {}.account WHERE username LIKE '{}%'", kRealmDatabase, kRandomBotPrefix));
        QRO_TRY(rows);
        names = std::move(*rows);
    }
    std::uint64_t total = 0;
    for (const auto& name : names) {
        auto deleted = delete_account(ctx, name);
        QRO_TRY(deleted);
        total += *deleted;
    }

    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    QRO_TRY(conn->execute(fmt::format("DELETE FROM {}.ai_playerbot_random_bots", kCharactersDatabase)));
    QRO_TRY(conn->execute(fmt::format("DELETE FROM {0}.guild WHERE leaderguid NOT IN (SELECT guid FROM {0}.characters)",
                                      kCharactersDatabase)));
    auto tables = conn->query_column(fmt::format(
        "SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='guildid' AND "
        "table_name<>'guild'",
        kCharactersDatabase));
    QRO_TRY(tables);
    for (const auto& table : *tables)
        QRO_TRY(conn->execute(fmt::format("DELETE FROM {0}.{1} WHERE guildid NOT IN (SELECT guildid FROM {0}.guild)",
                                          kCharactersDatabase, quote_identifier(table))));
    return total;
}

}  // namespace qro::database
