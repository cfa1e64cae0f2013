#include "database/accounts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "database/databases.h"
#include "database/sql_text.h"
#include "database/table_locks.h"
#include "shared/result.h"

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

// A guild, group or arena team, as the world server treats it when one of its
// members is deleted: the lead passes to the first member left in
// `successor_order`, and one left with fewer than `min_members` is disbanded
// with the rows of every table that carries its id.
struct Fellowship {
    std::string_view table;
    std::string_view id;
    std::string_view leader;
    std::string_view members;
    std::string_view member;
    std::string_view successor_order;
    std::size_t min_members;
    // Run before the lead passes ({0} database, {1} id, {2} new leader) or before a disband ({0}, {1}).
    std::string_view on_new_leader;
    std::string_view on_disband;
};

// The new guild master gets the master's rank; the bank's items go with the guild.
constexpr Fellowship kGuild{
    "guild",
    "guildid",
    "leaderguid",
    "guild_member",
    "guid",
    "`rank`, guid",
    1,
    "UPDATE {0}.guild_member SET `rank`=0 WHERE guid={2}",
    "DELETE FROM {0}.item_instance WHERE guid IN (SELECT item_guid FROM {0}.guild_bank_item WHERE guildid={1})"};
// A group's instance bindings are keyed by its leader.
constexpr Fellowship kGroup{
    "groups",
    "groupId",
    "leaderGuid",
    "group_member",
    "memberGuid",
    "memberGuid",
    2,
    "UPDATE IGNORE {0}.group_instance SET leaderGuid={2} "
    "WHERE leaderGuid=(SELECT leaderGuid FROM {0}.`groups` WHERE groupId={1})",
    "DELETE FROM {0}.group_instance WHERE leaderGuid=(SELECT leaderGuid FROM {0}.`groups` WHERE groupId={1})"};
constexpr Fellowship kArenaTeam{
    "arena_team", "arenateamid", "captainguid", "arena_team_member", "guid", "guid", 1, "", ""};

Result<std::vector<std::string>> tables_with_column(Connection& conn, std::string_view column) {
    return conn.query_column(
        fmt::format("SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='{}'",
                    kCharactersDatabase, column));
}

// Takes the deleted characters (`list`, decimal ids joined by commas) out of
// every guild, group or team of kind `f`.
Result<void> leave(Connection& conn, const Fellowship& f, const std::vector<std::string>& guids,
                   const std::string& list) {
    const auto db = kCharactersDatabase;
    auto affected = conn.query_column(
        fmt::format("SELECT `{2}` FROM {0}.`{3}` WHERE `{4}` IN ({1}) UNION SELECT `{2}` FROM {0}.`{5}` WHERE `{6}` IN "
                    "({1})",
                    db, list, f.id, f.members, f.member, f.table, f.leader));
    QRO_TRY(affected);
    std::optional<std::vector<std::string>> id_tables;
    for (const auto& id : *affected) {
        if (!parse_unsigned(id)) continue;
        auto left =
            conn.query_column(fmt::format("SELECT `{}` FROM {}.`{}` WHERE `{}`={} AND `{}` NOT IN ({}) ORDER BY {}",
                                          f.member, db, f.members, f.id, id, f.member, list, f.successor_order));
        QRO_TRY(left);
        std::erase_if(*left, [](const std::string& guid) { return !parse_unsigned(guid); });
        if (left->size() < f.min_members) {
            if (!id_tables) {
                auto tables = tables_with_column(conn, f.id);
                QRO_TRY(tables);
                id_tables = std::move(*tables);
            }
            if (!f.on_disband.empty()) QRO_TRY(conn.execute(fmt::format(fmt::runtime(f.on_disband), db, id)));
            for (const auto& table : *id_tables)
                QRO_TRY(conn.execute(
                    fmt::format("DELETE FROM {}.{} WHERE `{}`={}", db, quote_identifier(table), f.id, id)));
            continue;
        }
        auto leader =
            conn.query_column(fmt::format("SELECT `{}` FROM {}.`{}` WHERE `{}`={}", f.leader, db, f.table, f.id, id));
        QRO_TRY(leader);
        if (leader->empty() || std::find(guids.begin(), guids.end(), leader->front()) == guids.end()) continue;
        const std::string& successor = left->front();
        if (!f.on_new_leader.empty())
            QRO_TRY(conn.execute(fmt::format(fmt::runtime(f.on_new_leader), db, id, successor)));
        QRO_TRY(conn.execute(
            fmt::format("UPDATE {}.`{}` SET `{}`={} WHERE `{}`={}", db, f.table, f.leader, successor, f.id, id)));
    }
    return conn.execute(fmt::format("DELETE FROM {}.`{}` WHERE `{}` IN ({})", db, f.members, f.member, list));
}

// Deletes the characters (`list`, decimal ids joined by commas) with every row
// that belongs to them, as the world server's own deletion does.
Result<void> delete_characters(Connection& conn, const std::vector<std::string>& guids, const std::string& list) {
    const auto db = kCharactersDatabase;
    auto guid_tables = conn.query_column(fmt::format(
        "SELECT table_name FROM information_schema.columns WHERE table_schema='{}' AND column_name='guid' AND "
        "table_name<>'characters'",
        db));
    QRO_TRY(guid_tables);

    for (const Fellowship* f : {&kGuild, &kGroup, &kArenaTeam}) QRO_TRY(leave(conn, *f, guids, list));

    std::vector<std::string> statements;
    // Others' friend and ignore lists; her signatures, and her petitions with theirs.
    statements.push_back(fmt::format("DELETE FROM {0}.character_social WHERE friend IN ({1})", db, list));
    statements.push_back(
        fmt::format("DELETE FROM {0}.petition_sign WHERE playerguid IN ({1}) OR petitionguid IN "
                    "(SELECT petitionguid FROM {0}.petition WHERE ownerguid IN ({1}))",
                    db, list));
    statements.push_back(fmt::format("DELETE FROM {0}.petition WHERE ownerguid IN ({1})", db, list));
    // Pet tables name the pet by `guid`.
    for (const auto& table : *guid_tables)
        if (table.starts_with("pet_"))
            statements.push_back(
                fmt::format("DELETE FROM {0}.{2} WHERE guid IN (SELECT id FROM {0}.character_pet WHERE owner IN ({1}))",
                            db, list, quote_identifier(table)));
    statements.push_back(fmt::format("DELETE FROM {0}.character_pet WHERE owner IN ({1})", db, list));
    statements.push_back(fmt::format("DELETE FROM {0}.corpse WHERE player IN ({1})", db, list));
    statements.push_back(fmt::format("DELETE FROM {0}.item_loot WHERE owner_guid IN ({1})", db, list));
    // Mail sent to her, with its items; mail she sent stays with its receivers.
    const std::string her_mail = fmt::format("SELECT id FROM {0}.mail WHERE receiver IN ({1})", db, list);
    statements.push_back(fmt::format(
        "DELETE FROM {0}.item_instance WHERE guid IN (SELECT item_guid FROM {0}.mail_items WHERE mail_id IN ({1}))", db,
        her_mail));
    statements.push_back(fmt::format("DELETE FROM {0}.mail_items WHERE mail_id IN ({1})", db, her_mail));
    statements.push_back(fmt::format("DELETE FROM {0}.mail WHERE receiver IN ({1})", db, list));
    statements.push_back(fmt::format(
        "DELETE FROM {0}.item_instance WHERE guid IN (SELECT itemguid FROM {0}.auction WHERE itemowner IN ({1}))", db,
        list));
    statements.push_back(fmt::format("DELETE FROM {0}.auction WHERE itemowner IN ({1})", db, list));
    statements.push_back(fmt::format("DELETE FROM {0}.group_instance WHERE leaderGuid IN ({1})", db, list));
    for (const auto& table : *guid_tables)
        if (guid_is_a_character(table))
            statements.push_back(
                fmt::format("DELETE FROM {}.{} WHERE guid IN ({})", db, quote_identifier(table), list));
    // The characters' own rows last, after everything that refers to them.
    statements.push_back(fmt::format("DELETE FROM {0}.item_instance WHERE owner_guid IN ({1})", db, list));
    statements.push_back(fmt::format("DELETE FROM {0}.characters WHERE guid IN ({1})", db, list));
    for (const auto& statement : statements) QRO_TRY(conn.execute(statement));
    return {};
}

Result<std::uint64_t> count_as_root(const DbContext& ctx, const std::string& sql) {
    auto conn = connect_root(ctx);
    QRO_TRY(conn);
    auto count = conn->query_count(sql);
    QRO_TRY(count, sql_error_text);
    return count->value_or(0);
}

// The server's texts are in English: what failed is said first.
std::string account_reading_failed(std::string_view name, std::string_view error) {
    return fmt::format("la lecture du compte {} dans {} a échoué. Réponse de MariaDB : {}", name, kRealmDatabase,
                       error);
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

BackgroundRead start_online_count(const DbContext& ctx, std::chrono::milliseconds limit) {
    return BackgroundRead(ctx, {fmt::format("SELECT COUNT(*) FROM {}.characters WHERE online=1", kCharactersDatabase)},
                          limit);
}

std::uint64_t online_characters_in(const Result<std::vector<StatementResult>>& read) {
    if (!read || read->empty() || !read->front()) return 0;
    const auto& rows = read->front()->rows;
    if (rows.empty() || rows.front().empty() || !rows.front().front()) return 0;
    return parse_unsigned(*rows.front().front()).value_or(0);
}

namespace {

std::vector<std::string> account_list_statements() {
    return {
        fmt::format("SELECT a.username, a.gmlevel AS gm, COALESCE(DATE_FORMAT(MAX(l.loginTime),'%Y-%m-%d %H:%i'),'') "
                    "AS ll, (SELECT COUNT(*) FROM {}.characters ch WHERE ch.account=a.id) AS nb FROM {}.account a "
                    "LEFT JOIN {}.account_logons l ON l.accountId=a.id WHERE a.username NOT LIKE '{}%' GROUP BY a.id "
                    "ORDER BY a.username",
                    kCharactersDatabase, kRealmDatabase, kRealmDatabase, kRandomBotPrefix),
        fmt::format("SELECT COUNT(*) FROM {}.characters ch JOIN {}.account a ON a.id=ch.account WHERE a.username "
                    "LIKE '{}%'",
                    kCharactersDatabase, kRealmDatabase, kRandomBotPrefix),
    };
}

}  // namespace

Result<AccountList> read_account_list(const DbContext& ctx, const ReadBounds& bounds) {
    return account_list_in(query_root_within(ctx, account_list_statements(), bounds));
}

BackgroundRead start_account_list_read(const DbContext& ctx, std::chrono::milliseconds limit) {
    return BackgroundRead(ctx, account_list_statements(), limit);
}

Result<AccountList> account_list_in(Result<std::vector<StatementResult>> read) {
    QRO_TRY_ASSIGN(auto results, std::move(read));
    if (results.empty()) return std::unexpected(std::string(kReadStopped));
    QRO_TRY(results[0], sql_error_text);
    AccountList list;
    for (const auto& row : results[0]->rows) {
        auto cell = [&](std::size_t i) { return i < row.size() ? row[i].value_or("") : std::string(); };
        AccountRow account;
        account.username = cell(0);
        account.gm_level = static_cast<std::uint8_t>(std::min<std::uint64_t>(parse_unsigned(cell(1)).value_or(0), 255));
        account.last_login = cell(2);
        account.character_count = parse_unsigned(cell(3)).value_or(0);
        list.rows.push_back(std::move(account));
    }
    if (results.size() > 1 && results[1]) {
        const auto& rows = results[1]->rows;
        if (!rows.empty() && !rows.front().empty() && rows.front().front())
            list.random_bot_characters = parse_unsigned(*rows.front().front());
    }
    return list;
}

Result<std::uint64_t> count_accounts(const DbContext& ctx) {
    return count_as_root(ctx, fmt::format("SELECT COUNT(*) FROM {}.account", kRealmDatabase));
}

Result<std::uint64_t> count_characters(const DbContext& ctx) {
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

Result<std::optional<std::string>> account_password_stamp(const DbContext& ctx, std::string_view name,
                                                          const ReadBounds& bounds) {
    Result<std::vector<std::string>, std::string> stamps{std::vector<std::string>{}};
    auto read = run_root_within(ctx, bounds, [&](Connection& conn) {
        stamps = conn.query_column(
            fmt::format("SELECT CONCAT(COALESCE(v,''),':',COALESCE(s,'')) FROM {}.account WHERE UPPER(username)='{}'",
                        kRealmDatabase, conn.escape(upper_ascii(name))));
    });
    if (!read) {
        // At the limit, the account table another session keeps locked is why.
        if (!read.error().starts_with(kReadTimedOut)) return std::unexpected(std::move(read.error()));
        const TablesOf account[] = {{kRealmDatabase, {"account"}}};
        auto locked = find_locked_tables(ctx, TableUse::Read, account, bounds);
        if (locked && !locked->empty())
            return std::unexpected(fmt::format("la lecture du compte {} dans {} a échoué : {}", name, kRealmDatabase,
                                               locked_tables_text(*locked, kRealmDatabase)));
        return std::unexpected(std::move(read.error()));
    }
    QRO_TRY(stamps, [&](const std::string& e) { return account_reading_failed(name, e); });
    if (stamps->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(stamps->front()));
}

Result<std::uint64_t> delete_account_rows(Connection& conn, std::uint64_t id) {
    auto guids =
        conn.query_column(fmt::format("SELECT guid FROM {}.characters WHERE account={}", kCharactersDatabase, id));
    QRO_TRY(guids);
    for (const auto& g : *guids)
        if (!parse_unsigned(g)) return std::unexpected(fmt::format("identifiant de personnage invalide : {}", g));
    if (!guids->empty()) QRO_TRY(delete_characters(conn, *guids, fmt::format("{}", fmt::join(*guids, ","))));
    // Account-wide rows go even when the account has no character.
    for (auto table : {"character_tutorial", "account_data"})
        QRO_TRY(conn.execute(fmt::format("DELETE FROM {}.{} WHERE account={}", kCharactersDatabase, table, id)));

    // Failures of single statements on the login side are ignored (MariaDB undoes
    // only the failed statement); the account row itself goes last.
    for (auto statement :
         {"DELETE FROM {0}.account_banned WHERE account_id={1}", "DELETE FROM {0}.account_logons WHERE accountId={1}",
          "DELETE FROM {0}.realmcharacters WHERE acctid={1}",
          "DELETE FROM {0}.account_raf WHERE referrer={1} OR referred={1}", "DELETE FROM {0}.account WHERE id={1}"})
        (void)conn.execute(fmt::format(fmt::runtime(statement), kRealmDatabase, id));
    return guids->size();
}

Result<std::uint64_t> delete_account(const DbContext& ctx, std::string_view name, const ReadBounds& bounds) {
    Result<std::uint64_t> deleted{std::uint64_t{0}};
    bool statement_failed = false;
    // The limit bounds each wait for a lock, not the deletion, which may be long.
    const ReadBounds until_stopped{std::chrono::milliseconds(0), bounds.stop, bounds.poll};
    QRO_TRY(run_root_within(ctx, until_stopped, [&](Connection& conn) {
        if (bounds.limit.count() > 0) {
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(bounds.limit).count();
            if (auto set = conn.execute(
                    fmt::format("SET SESSION lock_wait_timeout={0}, innodb_lock_wait_timeout={0}", seconds));
                !set) {
                deleted = std::unexpected(std::move(set.error()));
                return;
            }
        }
        // The stored name is compared upper-cased; the typed one is escaped, never
        // stripped of its quotes (which could name another account).
        auto ids = conn.query_column(fmt::format("SELECT id FROM {}.account WHERE UPPER(username)='{}'", kRealmDatabase,
                                                 conn.escape(upper_ascii(name))));
        if (!ids) {
            statement_failed = true;
            deleted = std::unexpected(account_reading_failed(name, ids.error()));
            return;
        }
        if (ids->empty()) {
            deleted = std::unexpected(fmt::format("compte {} introuvable", name));
            return;
        }
        auto id = parse_unsigned(ids->front());
        if (!id) {
            deleted = std::unexpected(fmt::format("identifiant de compte invalide : {}", ids->front()));
            return;
        }
        // One transaction: a failure (or a kill) part-way leaves the account and its
        // characters as they were, and a second call starts over.
        // The server's texts are in English: what failed is said first.
        const auto said = [&](const std::string& error) {
            statement_failed = true;
            return fmt::format("la suppression du compte {} a échoué, rien n'a été supprimé. Réponse de MariaDB : {}",
                               name, error);
        };
        deleted = [&]() -> Result<std::uint64_t> {
            Transaction whole(conn);
            QRO_TRY(whole.begin(), said);
            auto rows = delete_account_rows(conn, *id);
            QRO_TRY(rows, said);
            QRO_TRY(whole.commit(), said);
            return *rows;
        }();
    }));
    // A statement that failed may have waited for a table another session keeps locked: named then.
    if (!deleted && statement_failed && bounds.limit.count() > 0) {
        const TablesOf both[] = {{kRealmDatabase, {}}, {kCharactersDatabase, {}}};
        auto locked = find_locked_tables(ctx, TableUse::Write, both, bounds);
        if (locked && !locked->empty())
            return std::unexpected(fmt::format("la suppression du compte {} a échoué, rien n'a été supprimé : {} ; {}",
                                               name, locked_tables_text(*locked, kRealmDatabase), kLockAdvice));
    }
    return deleted;
}

}  // namespace qro::database
