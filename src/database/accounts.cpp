#include "database/accounts.h"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

#include "database/databases.h"

namespace qro::database {
namespace {

// Tables of the characters database whose `guid` column is not a character's
// id: items, corpses, spawns and pets. Deleting from them by character id would
// destroy other characters' data; items are deleted by their owner instead.
constexpr std::array<std::string_view, 6> kGuidNotACharacter{
    "characters", "item_instance", "item_loot", "corpse", "creature_respawn", "gameobject_respawn",
};

bool guid_is_a_character(std::string_view table) {
    if (table.starts_with("pet_") || table.starts_with("character_pet")) return false;
    return std::find(kGuidNotACharacter.begin(), kGuidNotACharacter.end(), table) == kGuidNotACharacter.end();
}

std::expected<std::uint64_t, std::string> count_as_root(const DbContext& ctx, const std::string& sql) {
    auto conn = connect_root(ctx);
    if (!conn) return std::unexpected(conn.error());
    auto count = conn->query_count(sql);
    if (!count) return std::unexpected(std::move(count.error().text));
    return count->value_or(0);
}

std::string upper_ascii(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace

std::uint64_t count_online_characters(const DbContext& ctx) {
    return count_as_root(ctx, fmt::format("SELECT COUNT(*) FROM {}.characters WHERE online=1", kCharactersDatabase))
        .value_or(0);
}

std::expected<std::uint64_t, std::string> count_accounts(const DbContext& ctx) {
    return count_as_root(ctx, fmt::format("SELECT COUNT(*) FROM {}.account", kRealmDatabase));
}

std::expected<std::uint64_t, std::string> count_characters(const DbContext& ctx) {
    return count_as_root(ctx, fmt::format("SELECT COUNT(*) FROM {}.characters", kCharactersDatabase));
}

std::optional<std::uint64_t> count_random_bot_characters(const DbContext& ctx) {
    auto conn = connect_root(ctx);
    if (!conn) return std::nullopt;
    auto count = conn->query_count(
        fmt::format("SELECT COUNT(*) FROM {}.characters ch JOIN {}.account a ON a.id=ch.account WHERE a.username "
                    "LIKE '{}%'",
                    kCharactersDatabase, kRealmDatabase, kRandomBotPrefix));
    if (!count || !*count) return std::nullopt;
    return **count;
}

std::expected<std::uint64_t, std::string> delete_account(const DbContext& ctx, std::string_view name) {
    auto conn = connect_root(ctx);
    if (!conn) return std::unexpected(conn.error());

    // The stored name is compared upper-cased; the typed one is escaped, never
    // stripped of its quotes (which could name another account).
    auto ids = conn->query_column(fmt::format("SELECT id FROM {}.account WHERE UPPER(username)='{}'", kRealmDatabase,
                                              conn->escape(upper_ascii(name))));
    if (!ids) return std::unexpected(ids.error());
    if (ids->empty()) return std::unexpected(fmt::format("compte {} introuvable", name));
    auto id = parse_unsigned(ids->front());
    if (!id) return std::unexpected(fmt::format("identifiant de compte invalide : {}", ids->front()));

    auto guids = conn->query_column(
        fmt::format("SELECT guid FROM {}.characters WHERE account={}", kCharactersDatabase, *id));
    if (!guids) return std::unexpected(guids.error());
    for (const auto& g : *guids)
        if (!parse_unsigned(g)) return std::unexpected(fmt::format("identifiant de personnage invalide : {}", g));

    if (!guids->empty()) {
        const std::string list = fmt::format("{}", fmt::join(*guids, ","));
        auto tables = conn->query_column(fmt::format(
            "SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='guid' AND "
            "table_name<>'characters'",
            kCharactersDatabase));
        if (!tables) return std::unexpected(tables.error());
        for (const auto& table : *tables) {
            if (!guid_is_a_character(table)) continue;
            if (auto r = conn->execute(fmt::format("DELETE FROM {}.{} WHERE guid IN ({})", kCharactersDatabase,
                                                   quote_identifier(table), list));
                !r)
                return std::unexpected(r.error());
        }
        if (auto r = conn->execute(
                fmt::format("DELETE FROM {}.item_instance WHERE owner_guid IN ({})", kCharactersDatabase, list));
            !r)
            return std::unexpected(r.error());
        if (auto r = conn->execute(
                fmt::format("DELETE FROM {}.characters WHERE guid IN ({})", kCharactersDatabase, list));
            !r)
            return std::unexpected(r.error());
    }

    // Failures on the login side are ignored; the account row itself goes last.
    for (auto statement : {"DELETE FROM {}.account_banned WHERE account_id={}",
                           "DELETE FROM {}.account_logons WHERE accountId={}",
                           "DELETE FROM {}.realmcharacters WHERE acctid={}", "DELETE FROM {}.account WHERE id={}"})
        (void)conn->execute(fmt::format(fmt::runtime(statement), kRealmDatabase, *id));
    return guids->size();
}

}  // namespace qro::database
