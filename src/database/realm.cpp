#include "database/realm.h"

#include <fmt/format.h>

#include "database/accounts.h"
#include "database/databases.h"
#include "database/sql_text.h"

namespace qro::database {

std::expected<void, std::string> register_realm(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    if (!conn) return std::unexpected(conn.error());
    const std::string name = conn->escape(REALM_NAME);
    return conn->execute(fmt::format(
        "INSERT INTO {0}.realmlist "
        "(id,name,address,port,icon,realmflags,timezone,allowedSecurityLevel,population,realmbuilds) "
        "VALUES (1,'{1}','127.0.0.1',{2},0,0,1,0,0,'{3}') "
        "ON DUPLICATE KEY UPDATE name='{1}', address='127.0.0.1', port={2}, icon=0, realmbuilds='{3}'",
        kRealmDatabase, name, WORLD_SERVER_PORT, kRealmBuild));
}

std::expected<std::uint64_t, std::string> purge_random_bots(const DbContext& ctx) {
    std::vector<std::string> names;
    {
        auto conn = connect_root(ctx);
        if (!conn) return std::unexpected(conn.error());
        auto rows = conn->query_column(
            fmt::format("SELECT username FROM {}.account WHERE username LIKE '{}%'", kRealmDatabase, kRandomBotPrefix));
        if (!rows) return std::unexpected(rows.error());
        names = std::move(*rows);
    }
    std::uint64_t total = 0;
    for (const auto& name : names) {
        auto deleted = delete_account(ctx, name);
        if (!deleted) return std::unexpected(deleted.error());
        total += *deleted;
    }

    auto conn = connect_root(ctx);
    if (!conn) return std::unexpected(conn.error());
    if (auto r = conn->execute(fmt::format("DELETE FROM {}.ai_playerbot_random_bots", kCharactersDatabase)); !r)
        return std::unexpected(r.error());
    if (auto r = conn->execute(fmt::format(
            "DELETE FROM {0}.guild WHERE leaderguid NOT IN (SELECT guid FROM {0}.characters)", kCharactersDatabase));
        !r)
        return std::unexpected(r.error());
    auto tables = conn->query_column(fmt::format(
        "SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='guildid' AND "
        "table_name<>'guild'",
        kCharactersDatabase));
    if (!tables) return std::unexpected(tables.error());
    for (const auto& table : *tables)
        if (auto r = conn->execute(fmt::format("DELETE FROM {0}.{1} WHERE guildid NOT IN (SELECT guildid FROM {0}.guild)",
                                               kCharactersDatabase, quote_identifier(table)));
            !r)
            return std::unexpected(r.error());
    return total;
}

std::array<SettingOverride, 2> make_random_bot_count_overrides(std::uint32_t count) {
    const std::string value = std::to_string(count);
    return {{{"AiPlayerbot.MinRandomBots", value}, {"AiPlayerbot.MaxRandomBots", value}}};
}

}  // namespace qro::database
