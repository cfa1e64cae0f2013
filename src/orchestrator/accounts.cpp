#include "orchestrator/accounts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "database/account_rules.h"
#include "database/accounts.h"
#include "database/databases.h"
#include "database/realm.h"
#include "database/table_locks.h"
#include "orchestrator/command_rules.h"
#include "orchestrator/console.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "paths/paths.h"
#include "server/settings_tables.h"
#include "server/world_server.h"
#include "shared/result.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

// A name or password that would change the console line is refused before
// any line is built.
bool refused(Orchestrator& o, std::string_view name, const std::string* password = nullptr) {
    auto refusal = database::account_name_refusal(name);
    if (!refusal && password) refusal = database::account_password_refusal(*password);
    if (refusal) set_notice(o.status, {std::string(*refusal), NoticePage::Accounts, NoticeKind::Refused});
    return refusal.has_value();
}

void pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

constexpr std::string_view kNoWorld =
    "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du serveur).";

void notice(Orchestrator& o, std::string text, NoticeKind kind) {
    set_notice(o.status, {std::move(text), NoticePage::Accounts, kind});
}

// What the login database keeps of the account's password, read again until
// `settled` holds for it or the wait for a console change has passed: the
// world server answers a console line only through the database, later.
using Stamp = std::optional<std::string>;
Result<Stamp> await_password_stamp(Orchestrator& o, std::string_view name,
                                   const std::function<bool(const Stamp&)>& settled) {
    const auto deadline = std::chrono::steady_clock::now() + o.limits.account_change_wait;
    auto stamp = database::account_password_stamp(*o.services.db_context, name, status_read_bounds(o));
    while (stamp && !settled(*stamp) && std::chrono::steady_clock::now() < deadline) {
        pause(o.limits.account_change_poll);
        stamp = database::account_password_stamp(*o.services.db_context, name, status_read_bounds(o));
    }
    return stamp;
}

// The tables an account line has the world server change (the login side).
const std::array<database::TablesOf, 1> kAccountRow{{{database::kRealmDatabase, {"account"}}}};
const std::array<database::TablesOf, 1> kNewAccount{{{database::kRealmDatabase, {"account", "realmcharacters"}}}};
// A deletion reaches every table of both databases.
const std::array<database::TablesOf, 2> kWholeAccount{
    {{database::kRealmDatabase, {}}, {database::kCharactersDatabase, {}}}};

// Another session keeps one of the tables the command changes locked: the
// world server's write, or the deletion's own, would wait behind it, and every
// reader of the table behind that. Refused before anything is sent, naming them.
Result<void> refuse_locked_tables(Orchestrator& o, const database::DbContext& ctx,
                                  std::span<const database::TablesOf> tables) {
    QRO_TRY_ASSIGN(const auto locked,
                   database::find_locked_tables(ctx, database::TableUse::Write, tables, status_read_bounds(o)));
    if (locked.empty()) return {};
    return std::unexpected(
        fmt::format("{} ; {}", database::locked_tables_text(locked, database::kRealmDatabase), database::kLockAdvice));
}

// A command that could not be carried out says why on its page and in the log;
// a stop or a close that ended its read ends it without a word.
struct Failure {
    std::string_view logged;  // "création"
    std::string_view shown;   // "Création"
};
constexpr Failure kCreation{"création", "Création"};
constexpr Failure kChange{"changement", "Changement"};
constexpr Failure kDeletion{"suppression", "Suppression"};

void failed(Orchestrator& o, std::string_view name, Failure what, const std::string& error) {
    if (error == database::kReadStopped) return;
    log_line(o, fmt::format("compte {} : {} impossible : {}", name, what.logged, error));
    notice(o, fmt::format("{} impossible : {}", what.shown, error), NoticeKind::Failed);
}

// An account line needs the world server to take it and the database to tell
// what became of it; without them nothing is sent and the page says why.
bool console_and_database_ready(Orchestrator& o, std::string_view line) {
    if (o.services.world_server && o.services.db_context) return true;
    if (!o.services.world_server) {
        send_console_command(o, line);  // logs the line and that it goes nowhere
        notice(o, std::string(kNoWorld), NoticeKind::Refused);
    } else {
        notice(o, std::string(kDatabaseDown), NoticeKind::Refused);
    }
    return false;
}

}  // namespace

Result<std::uint64_t> delete_account_by_sql(const database::DbContext& ctx, std::string_view name,
                                            const database::ReadBounds& bounds) {
    return database::delete_account(ctx, name, bounds);
}

Result<std::uint64_t> reset_random_bots(const database::DbContext& ctx) { return database::purge_random_bots(ctx); }

void run_arm(Orchestrator& o, Command::ConsoleCommand& c) { send_console_command(o, c.line); }

void run_arm(Orchestrator& o, Command::CreateAccount& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username, &c.password)) return;
    const std::string create = fmt::format("account create {} {}", c.username, c.password);
    if (!console_and_database_ready(o, create)) return;
    if (auto free = refuse_locked_tables(o, *o.services.db_context, kNewAccount); !free)
        return failed(o, c.username, kCreation, free.error());
    // The server refuses a name that is taken; the level and expansion lines
    // that follow would then change the account that holds it.
    const auto before = database::account_password_stamp(*o.services.db_context, c.username, status_read_bounds(o));
    if (!before) return failed(o, c.username, kCreation, before.error());
    if (*before) {
        log_line(o, fmt::format("compte {} : création refusée, ce nom est déjà pris", c.username));
        return notice(o, fmt::format("Le compte {} existe déjà : choisissez un autre identifiant.", c.username),
                      NoticeKind::Refused);
    }
    if (!send_console_command(o, create))
        return notice(o, "Création impossible : la console du serveur de jeu n'a pas pris la ligne.",
                      NoticeKind::Failed);
    pause(o.limits.console_pause);
    const auto made = await_password_stamp(o, c.username, [](const Stamp& stamp) { return stamp.has_value(); });
    if (!made && made.error() == database::kReadStopped) return;
    if (!made || !*made) {
        log_line(o, fmt::format("compte {} : le serveur de jeu ne l'a pas créé", c.username));
        notice(o,
               fmt::format("Le serveur de jeu n'a pas créé le compte {} : sa réponse est dans Journaux.", c.username),
               NoticeKind::Failed);
        refresh_accounts(o);
        return;
    }
    send_console_command(o, fmt::format("account set gmlevel {} {}", c.username, c.gm_level));
    pause(o.limits.console_pause);
    send_console_command(o, fmt::format("account set addon {} 1", c.username));
    pause(o.limits.console_pause);
    // The world server writes the account and its level later: the list is read
    // until it shows both.
    const auto shows_account = [&](const std::vector<AccountRow>& rows) {
        return std::ranges::any_of(rows, [&](const AccountRow& a) {
            return util::equals_ignoring_ascii_case(a.username, c.username) && a.gm_level == c.gm_level;
        });
    };
    // The password stamp has said the account exists: the list only follows.
    (void)refresh_accounts_until(o, shows_account, o.limits.account_change_wait);
    notice(o, fmt::format("Compte {} créé.", c.username), NoticeKind::Done);
}

void run_arm(Orchestrator& o, Command::SetAccountPassword& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username, &c.password)) return;
    const std::string line = fmt::format("account set password {} {} {}", c.username, c.password, c.password);
    if (!console_and_database_ready(o, line)) return;
    if (auto free = refuse_locked_tables(o, *o.services.db_context, kAccountRow); !free)
        return failed(o, c.username, kChange, free.error());
    const auto before = database::account_password_stamp(*o.services.db_context, c.username, status_read_bounds(o));
    if (!before) return failed(o, c.username, kChange, before.error());
    if (!*before) return notice(o, fmt::format("Le compte {} n'existe pas.", c.username), NoticeKind::Refused);
    if (!send_console_command(o, line))
        return notice(o, "Changement impossible : la console du serveur de jeu n'a pas pris la ligne.",
                      NoticeKind::Failed);
    // Each change renews the salt: a new stamp says the server took it.
    const auto after = await_password_stamp(o, c.username, [&](const Stamp& stamp) { return stamp != *before; });
    if (!after && after.error() == database::kReadStopped) return;
    if (after && *after != *before)
        return notice(o, fmt::format("Mot de passe du compte {} changé.", c.username), NoticeKind::Done);
    notice(o,
           fmt::format("Le serveur de jeu n'a pas changé le mot de passe du compte {} : sa réponse est dans "
                       "Journaux.",
                       c.username),
           NoticeKind::Failed);
}

void run_arm(Orchestrator& o, Command::SetAccountGmLevel& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username)) return;
    if (o.services.world_server && o.services.db_context)
        if (auto free = refuse_locked_tables(o, *o.services.db_context, kAccountRow); !free)
            return failed(o, c.username, kChange, free.error());
    if (!send_console_command(o, fmt::format("account set gmlevel {} {}", c.username, c.gm_level))) {
        refresh_accounts(o);
        return;
    }
    // The world server writes the level later: the list is read until the
    // account (when it exists) shows it.
    bool exists = false;
    const auto shows_level = [&](const std::vector<AccountRow>& rows) {
        const auto row = std::ranges::find_if(
            rows, [&](const AccountRow& a) { return util::equals_ignoring_ascii_case(a.username, c.username); });
        exists = row != rows.end();
        return !exists || row->gm_level == c.gm_level;
    };
    const bool settled = refresh_accounts_until(o, shows_level, o.limits.account_change_wait);
    if (!settled && stop_requested(o)) return;  // a stop or a close cut the read short
    if (!settled)
        notice(o,
               fmt::format("Le serveur de jeu n'a pas changé le niveau GM du compte {} : sa réponse est dans Journaux.",
                           c.username),
               NoticeKind::Failed);
    else if (!exists) notice(o, fmt::format("Le compte {} n'existe pas.", c.username), NoticeKind::Refused);
    else notice(o, fmt::format("Niveau GM {} appliqué au compte {}.", c.gm_level, c.username), NoticeKind::Done);
}

void run_arm(Orchestrator& o, Command::DeleteAccount& c) {
    assert_on_orchestrator_thread(o);
    // A world server that has ended cannot take the line: SQL does the work then.
    if (o.services.world_server && server::is_world_server_running(*o.services.world_server)) {
        if (refused(o, c.username)) return;
        if (o.services.db_context) {
            if (auto free = refuse_locked_tables(o, *o.services.db_context, kWholeAccount); !free)
                return failed(o, c.username, kDeletion, free.error());
            // The server says nothing the launcher reads of a name it does not know.
            auto stamp = database::account_password_stamp(*o.services.db_context, c.username, status_read_bounds(o));
            if (!stamp) return failed(o, c.username, kDeletion, stamp.error());
            if (!*stamp) return notice(o, fmt::format("Le compte {} n'existe pas.", c.username), NoticeKind::Refused);
        }
        send_console_command(o, fmt::format("account delete {}", c.username));
        pause(o.limits.delete_pause);
        log_line(o, fmt::format("compte {} : suppression demandée au serveur", c.username));
        // The server deletes in its own time: the list is read until the account has gone.
        const auto gone = [&](const std::vector<AccountRow>& rows) {
            return std::ranges::none_of(
                rows, [&](const AccountRow& a) { return util::equals_ignoring_ascii_case(a.username, c.username); });
        };
        if (refresh_accounts_until(o, gone, o.limits.account_change_wait))
            notice(o, fmt::format("Compte supprimé : {}", c.username), NoticeKind::Done);
        else if (!stop_requested(o))  // a stop or a close cut the read short
            notice(o,
                   fmt::format("Le serveur de jeu n'a pas supprimé le compte {} : sa réponse est dans Journaux.",
                               c.username),
                   NoticeKind::Failed);
        return;
    }
    const auto deleted = with_database(o, [&](const database::DbContext& ctx) -> Result<std::uint64_t> {
        QRO_TRY(refuse_locked_tables(o, ctx, kWholeAccount));
        return delete_account_by_sql(ctx, c.username, status_read_bounds(o));
    });
    if (!deleted) {
        failed(o, c.username, kDeletion, deleted.error());
    } else {
        log_line(o, fmt::format("compte {} supprimé ({})", c.username,
                                util::count_of(*deleted, "personnage", "personnages")));
        set_notice(o.status, {fmt::format("Compte supprimé : {} ({})", c.username,
                                          util::count_of(*deleted, "personnage", "personnages")),
                              NoticePage::Accounts, NoticeKind::Done});
    }
    refresh_accounts(o);
    // Only a MariaDB started for this deletion is stopped again.
    stop_temporary_database(o);
}

void run_arm(Orchestrator& o, Command::SetRandomBotCount& c) {
    assert_on_orchestrator_thread(o);
    for (auto& [key, value] : database::make_random_bot_count_overrides(c.count)) o.settings.conf[key] = value;
    // A range the settings already held wrong is not written either.
    Result<void> saved;
    if (auto refusal = server::setting_range_refusal(o.settings.conf)) saved = std::unexpected(std::move(*refusal));
    else if (saved = settings::save_settings(o.settings, paths::resolve_settings_path(o.root)); !saved)
        log_line(o, fmt::format("enregistrement des réglages impossible : {}", saved.error()));
    // The copy in use changed either way; the window follows it.
    publish_settings(o.status.shared(), o.settings);
    if (!saved) {
        set_notice(o.status, {fmt::format("Enregistrement impossible : {}", saved.error()), NoticePage::PlayerBots,
                              NoticeKind::Failed});
        return;
    }
    log_line(o, fmt::format("bots aléatoires : {} (appliqué au prochain démarrage du serveur)",
                            util::count_of(c.count, "demandé", "demandés")));
    set_notice(o.status, {fmt::format("{} : appliqué au prochain démarrage du serveur.",
                                      util::count_of(c.count, "bot aléatoire demandé", "bots aléatoires demandés")),
                          NoticePage::PlayerBots, NoticeKind::Done});
}

void run_arm(Orchestrator& o, Command::DeleteRandomBots&) {
    assert_on_orchestrator_thread(o);
    const auto deleted = with_database(o, reset_random_bots);
    if (!deleted) {
        log_line(o, fmt::format("ERREUR suppression des bots : {}", deleted.error()));
        set_notice(o.status, {fmt::format("Suppression des bots impossible : {}", deleted.error()),
                              NoticePage::PlayerBots, NoticeKind::Failed});
    } else {
        log_line(o, util::count_of(*deleted, "personnage bot supprimé", "personnages bots supprimés"));
        set_notice(o.status, {util::count_of(*deleted, "personnage bot supprimé.", "personnages bots supprimés."),
                              NoticePage::PlayerBots, NoticeKind::Done});
    }
    refresh_accounts(o);
    stop_temporary_database(o);
}

}  // namespace qro::orchestrator
