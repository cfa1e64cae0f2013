#include "orchestrator/dispatch.h"

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "client/client_rules.h"
#include "orchestrator/accounts.h"
#include "orchestrator/backups.h"
#include "orchestrator/content.h"
#include "orchestrator/explorer_commands.h"
#include "orchestrator/game.h"
#include "orchestrator/maintenance.h"
#include "orchestrator/restore.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "orchestrator/verification.h"
#include "paths/paths.h"
#include "server/settings_tables.h"
#include "settings/settings.h"
#include "shared/result.h"

namespace qro::orchestrator {
namespace {

using Kind = GuardDecision::Kind;

// An explorer error is the explorer worker's answer: only its requests may be refused so.
template <typename... Commands>
consteval bool explorer_errors_go_to_explorer_requests(std::variant<Commands...>*) {
    const auto refused_so = [](const CommandRule& rule) {
        return std::ranges::any_of(rule.refusals,
                                   [](const Refusal& refusal) { return refusal.answer == Answer::ExplorerError; });
    };
    return ((std::is_constructible_v<ExplorerCommand, Commands> || !refused_so(command_rule<Commands>())) && ...);
}
static_assert(explorer_errors_go_to_explorer_requests(static_cast<CommandVariant*>(nullptr)),
              "a row answers ExplorerError for a command the explorer worker does not run");

// ---- Arms: one per command; a command without one does not compile (below). ----

// Once the start has said the services are up, beside the commands: a table
// another program keeps locked delays none (the tick takes the list).
void read_due_accounts(Orchestrator& o) {
    if (!std::exchange(o.accounts_due, false)) return;
    o.accounts_read.reset();
    o.accounts_read_failing = false;  // a failure after a start is said again
    start_account_list_read(o);
}

void run_arm(Orchestrator& o, Command::StartServer&) {
    const Phase before = o.status.phase;
    if (!start_services(o)) return;
    // A game queued ahead of this start keeps being watched.
    if (before != Phase::GameRunning) set_status(o.status, Phase::Ready, kReadyMessage, 1.0f);
    read_due_accounts(o);
}

void run_arm(Orchestrator& o, Command::Play&) {
    const Phase phase = o.status.phase;
    if (phase == Phase::Ready || phase == Phase::GameRunning || start_services(o)) launch_game(o);
    read_due_accounts(o);
}

void run_arm(Orchestrator& o, Command::StopServer&) {
    // The start this stop cut short has stopped everything already.
    if (std::exchange(o.stop_done_early, false)) return;
    // An explorer statement would hold the database it runs on.
    o.explorer.cancel_running();
    handle_stop(o);
}
void run_arm(Orchestrator& o, Command::Verify&) { verify_installation(o, true); }
void run_arm(Orchestrator& o, Command::BackupNow& c) { run_backup(o, c.label); }
void run_arm(Orchestrator& o, Command::RefreshBackups&) { refresh_backups(o); }
void run_arm(Orchestrator& o, Command::RefreshAccounts&) { refresh_accounts(o); }
void run_arm(Orchestrator& o, Command::RefreshPatches&) { refresh_patches_and_addons(o); }
void run_arm(Orchestrator& o, Command::RefreshAddOns&) { refresh_addons(o); }

// The one writer of settings.json: the window's edits go over the settings in
// use, which a count or a restore may have changed since the window saw them.
void run_arm(Orchestrator& o, Command::ApplySettings& c) {
    settings::Settings merged = settings::rebase_settings(c.settings, c.base, o.settings);
    Result<void> saved;
    // The page waits for its save's answer: this one is said there.
    if (o.outside_installation) {
        saved = std::unexpected(fmt::format("Enregistrement impossible : {}", kNoInstallation));
    } else if (auto refusal = server::setting_range_refusal(merged.conf)) {
        saved = std::unexpected(fmt::format("Enregistrement impossible : {}", *refusal));
    } else if (saved = settings::save_settings(merged, paths::resolve_settings_path(o.root)); !saved) {
        log_line(o, fmt::format("enregistrement des réglages impossible : {}", saved.error()));
        saved = std::unexpected(fmt::format("Enregistrement impossible : {}", saved.error()));
    }
    if (saved) o.settings = std::move(merged);
    o.status.shared().with_lock([&](DirectFields& s) {
        ++s.settings_saves;
        s.settings_save_error = saved ? std::nullopt : std::optional(saved.error());
        if (!saved) return;
        s.published_settings = o.settings;
        ++s.settings_revision;
        s.playerbots_enabled = o.settings.partybots_enabled;
    });
    // A failed save keeps the settings in use.
    if (saved) verify_installation(o, false);
}

void run_arm(Orchestrator& o, Command::LogLine& c) { log_line(o, c.text); }

// The main loop ends on Quit before it reaches the dispatcher.
void run_arm(Orchestrator&, Command::Quit&) {}

template <typename C>
concept HasArm = requires(Orchestrator& o, C& command) {
    run_arm(o, command);
};

template <typename Variant>
struct EveryCommandHasAnArm;
template <typename... Commands>
struct EveryCommandHasAnArm<std::variant<Commands...>> {
    static constexpr bool value = (HasArm<Commands> && ...);
};
static_assert(EveryCommandHasAnArm<decltype(Command::value)>::value,
              "every command needs its run_arm (declared before this line)");

// The command's name in the code ("RestoreBackup"), for the log.
template <typename T>
std::string_view command_type_name() {
    std::string_view text = __PRETTY_FUNCTION__;
    const auto start = text.find("T = ");
    if (start == std::string_view::npos) return "?";
    text.remove_prefix(start + 4);
    text = text.substr(0, text.find_first_of(";]"));
    const auto last = text.rfind("::");
    return last == std::string_view::npos ? text : text.substr(last + 2);
}

std::string_view command_name(const Command& command) {
    return std::visit([](const auto& c) { return command_type_name<std::decay_t<decltype(c)>>(); }, command.value);
}

// Once a close is asked, the commands waiting behind it, and those that come
// after it, were meant for a launcher that is going away: the player closed it
// and must not find a restore or a start done meanwhile. A stop still runs, and
// a line for the log.
bool dropped_for_close(Orchestrator& o, const Command& command) {
    if (is_close(command)) {
        o.closing = true;
        return false;
    }
    if (std::holds_alternative<Command::StopServer>(command.value) ||
        std::holds_alternative<Command::LogLine>(command.value))
        return false;
    if (!o.closing && !o.command_receiver.any_waiting(is_close)) return false;
    log_line(o, fmt::format("fermeture demandée : commande {} abandonnée sans être exécutée", command_name(command)));
    return true;
}

// Work the command line asked for and that was not done: said in the log under
// the switches that asked for it, and kept for the program's exit code.
void command_line_failed(Orchestrator& o, const Command& command, std::string_view why) {
    log_line(o, fmt::format("ligne de commande « {} » : {}", command.command_line, why));
    o.status.shared().with_lock([](DirectFields& s) { s.command_line_failed = true; });
}

// How the command's run ended, for the command line: the refusal or failure it
// left in a new notice, or in a failed step.
std::optional<std::string> what_went_wrong(const Orchestrator& o, const std::optional<Notice>& notice_before,
                                           Phase phase_before) {
    const std::optional<Notice>& notice = o.status.notice;
    if (notice && notice != notice_before && notice->kind != NoticeKind::Done) return notice->text;
    if (o.status.phase == Phase::InError && phase_before != Phase::InError)
        return o.status.last_error.value_or(o.status.message);
    return std::nullopt;
}

}  // namespace

GuardDecision command_guard(const Command& command, Phase phase, const HeldState& held) {
    const Refusal* refusal = refusal_of(command_rule(command), phase, held);
    if (!refusal) return {};
    switch (refusal->answer) {
    case Answer::Drop: return {Kind::Drop, {}};
    case Answer::Notice: return {Kind::Notice, refusal->text};
    case Answer::ExplorerError: return {Kind::ExplorerError, refusal->text};
    case Answer::WindowOnly: break;
    }
    return {};
}

HeldState held_state(const Orchestrator& o, const Command& command) {
    assert_on_orchestrator_thread(o);
    HeldState held;
    held.mmaps_job = o.mmaps_job.has_value();
    held.world_server = o.services.world_server.has_value();
    held.db_context = o.services.db_context.has_value();
    held.services_up =
        o.services.db_context || o.services.mariadb.valid() || o.services.realmd || o.services.world_server;
    held.stoppable_work = o.stoppable_work;
    held.client_valid = client::is_valid_client(o.status.client);
    held.no_installation = o.outside_installation;
    if (std::holds_alternative<Command::OpenHeidiSql>(command.value)) {
        std::error_code ec;
        held.heidisql_installed = std::filesystem::is_regular_file(paths::resolve_heidisql_exe(o.root), ec);
    }
    return held;
}

void publish_held_state(Orchestrator& o) {
    HeldState held = held_state(o, Command{Command::LogLine{}});
    // The window reads these two elsewhere (held_in_status).
    held.client_valid = false;
    held.heidisql_installed = false;
    o.status.shared().with_lock([&](DirectFields& s) { s.held = held; });
}

void dispatch_command(Orchestrator& o, Command command) {
    assert_on_orchestrator_thread(o);
    const bool from_command_line = !command.command_line.empty();
    if (dropped_for_close(o, command)) {
        if (from_command_line) command_line_failed(o, command, "abandonnée à la fermeture du launcher");
        return;
    }
    // An action on a page ends the notice that page shows; its own may follow.
    const std::optional<NoticePage> page = notice_page(command);
    if (page) end_notice_of(o.status, *page);
    const GuardDecision guard = command_guard(command, o.status.phase, held_state(o, command));
    switch (guard.kind) {
    case Kind::Drop:
        if (from_command_line) command_line_failed(o, command, "refusée, le launcher était occupé");
        return;
    case Kind::Notice:
        // Every row that refuses in words names its page (command_rules.h).
        set_notice(o.status, {std::string(guard.text), page.value_or(NoticePage::Home), NoticeKind::Refused});
        if (from_command_line) command_line_failed(o, command, guard.text);
        return;
    case Kind::ExplorerError: refuse_explorer_request(o, command, guard.text); return;
    case Kind::Run: break;
    }
    // A line for the log is no work of the player's.
    if (!std::holds_alternative<Command::LogLine>(command.value)) settle_report_message(o);
    const std::optional<Notice> notice_before = o.status.notice;
    const Phase phase_before = o.status.phase;
    std::visit([&](auto& arm) { run_arm(o, arm); }, command.value);
    if (!from_command_line) return;
    if (auto wrong = what_went_wrong(o, notice_before, phase_before)) command_line_failed(o, command, *wrong);
}

}  // namespace qro::orchestrator
