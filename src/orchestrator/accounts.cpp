#include "orchestrator/accounts.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "database/account_rules.h"
#include "database/accounts.h"
#include "database/realm.h"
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

}  // namespace

Result<std::uint64_t> delete_account_by_sql(const database::DbContext& ctx, std::string_view name) {
    return database::delete_account(ctx, name);
}

Result<std::uint64_t> reset_random_bots(const database::DbContext& ctx) { return database::purge_random_bots(ctx); }

void run_arm(Orchestrator& o, Command::ConsoleCommand& c) { send_console_command(o, c.line); }

void run_arm(Orchestrator& o, Command::CreateAccount& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username, &c.password)) return;
    send_console_command(o, fmt::format("account create {} {}", c.username, c.password));
    pause(o.limits.console_pause);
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
    refresh_accounts_until(o, shows_account, o.limits.account_change_wait);
}

void run_arm(Orchestrator& o, Command::SetAccountPassword& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username, &c.password)) return;
    send_console_command(o, fmt::format("account set password {} {} {}", c.username, c.password, c.password));
}

void run_arm(Orchestrator& o, Command::SetAccountGmLevel& c) {
    assert_on_orchestrator_thread(o);
    if (refused(o, c.username)) return;
    if (!send_console_command(o, fmt::format("account set gmlevel {} {}", c.username, c.gm_level))) {
        refresh_accounts(o);
        return;
    }
    // The world server writes the level later: the list is read until the
    // account (when it exists) shows it.
    const auto shows_level = [&](const std::vector<AccountRow>& rows) {
        const auto row = std::ranges::find_if(
            rows, [&](const AccountRow& a) { return util::equals_ignoring_ascii_case(a.username, c.username); });
        return row == rows.end() || row->gm_level == c.gm_level;
    };
    refresh_accounts_until(o, shows_level, o.limits.account_change_wait);
}

void run_arm(Orchestrator& o, Command::DeleteAccount& c) {
    assert_on_orchestrator_thread(o);
    // A world server that has ended cannot take the line: SQL does the work then.
    if (o.services.world_server && server::is_world_server_running(*o.services.world_server)) {
        if (refused(o, c.username)) return;
        send_console_command(o, fmt::format("account delete {}", c.username));
        pause(o.limits.delete_pause);
        log_line(o, fmt::format("compte {} : suppression demandée au serveur", c.username));
        refresh_accounts(o);
        return;
    }
    const auto deleted =
        with_database(o, [&](const database::DbContext& ctx) { return delete_account_by_sql(ctx, c.username); });
    if (!deleted) {
        set_notice(o.status, {fmt::format("Suppression impossible : {}", deleted.error()), NoticePage::Accounts,
                              NoticeKind::Failed});
    } else {
        log_line(o, fmt::format("compte {} supprimé ({} personnage(s))", c.username, *deleted));
        set_notice(o.status, {fmt::format("Compte supprimé : {} ({} personnages)", c.username, *deleted),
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
    else saved = settings::save_settings(o.settings, paths::resolve_settings_path(o.root));
    // The copy in use changed either way; the window follows it.
    publish_settings(o.status.shared, o.settings);
    if (!saved) {
        set_notice(o.status, {fmt::format("Enregistrement impossible : {}", saved.error()), NoticePage::PlayerBots,
                              NoticeKind::Failed});
        return;
    }
    log_line(o, fmt::format("bots aléatoires : {} demandés (appliqué au prochain démarrage du serveur)", c.count));
    set_notice(o.status,
               {fmt::format("{} bots aléatoires demandés : appliqué au prochain démarrage du serveur.", c.count),
                NoticePage::PlayerBots, NoticeKind::Done});
}

void run_arm(Orchestrator& o, Command::DeleteRandomBots&) {
    assert_on_orchestrator_thread(o);
    const auto deleted = with_database(o, reset_random_bots);
    if (!deleted) {
        log_line(o, fmt::format("ERREUR suppression des bots : {}", deleted.error()));
    } else {
        log_line(o, fmt::format("{} personnage(s) bot(s) supprimé(s)", *deleted));
        set_notice(o.status,
                   {fmt::format("{} personnages bots supprimés.", *deleted), NoticePage::PlayerBots, NoticeKind::Done});
    }
    refresh_accounts(o);
    stop_temporary_database(o);
}

}  // namespace qro::orchestrator
