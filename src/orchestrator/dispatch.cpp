#include "orchestrator/dispatch.h"

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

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

constexpr std::string_view kNoDatabase = "La base de données doit être démarrée.";
constexpr std::string_view kPatchesInUse =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";
constexpr std::string_view kAddonsInUse = "Le jeu est lancé : fermez-le avant de modifier les AddOns.";

constexpr GuardDecision run() { return {}; }
constexpr GuardDecision drop() { return {Kind::Drop, {}}; }
constexpr GuardDecision notice(std::string_view text) { return {Kind::Notice, text}; }
constexpr GuardDecision explorer_error(std::string_view text) { return {Kind::ExplorerError, text}; }

// The commands the explorer worker runs.
template <typename T>
concept ExplorerRequestCommand = std::is_constructible_v<ExplorerCommand, T>;

// One overload per command that has a guard; every other command runs.
struct Guard {
    Phase phase;
    const HeldState& held;

    bool busy() const { return is_busy_phase(phase); }
    bool game() const { return phase == Phase::GameRunning; }

    GuardDecision operator()(const Command::Repair&) const { return busy() || game() ? drop() : run(); }
    GuardDecision operator()(const Command::GenerateMmaps&) const {
        return held.mmaps_job ? notice("La génération des mmaps est déjà en cours.") : run();
    }
    GuardDecision operator()(const Command::RestoreBackup&) const {
        if (busy()) return drop();
        if (game()) return notice("Impossible de restaurer pendant que le jeu est lancé : fermez le jeu d'abord.");
        return run();
    }
    GuardDecision operator()(const Command::DeleteAccount&) const {
        return game() ? notice("Impossible de supprimer un compte pendant que le jeu est lancé.") : run();
    }
    // Every explorer command needs the database; its refusal goes to the explorer.
    template <ExplorerRequestCommand T>
    GuardDecision operator()(const T&) const {
        return held.db_context ? run() : explorer_error(kNoDatabase);
    }
    GuardDecision operator()(const Command::OpenHeidiSql&) const {
        if (!held.heidisql_installed) return notice("HeidiSQL n'est pas installé dans Tools/HeidiSQL.");
        if (!held.db_context) return notice(kNoDatabase);
        return run();
    }
    GuardDecision operator()(const Command::SetRandomBotCount&) const { return busy() ? drop() : run(); }
    GuardDecision operator()(const Command::DeleteRandomBots&) const {
        return held.world_server
                   ? notice("Arrêtez d'abord le serveur : les bots aléatoires sont connectés tant qu'il tourne.")
                   : run();
    }
    GuardDecision operator()(const Command::SetPatchEnabled&) const { return game() ? notice(kPatchesInUse) : run(); }
    GuardDecision operator()(const Command::AddPatch&) const { return game() ? notice(kPatchesInUse) : run(); }
    GuardDecision operator()(const Command::DeletePatch&) const { return game() ? notice(kPatchesInUse) : run(); }
    GuardDecision operator()(const Command::BuildPatch&) const {
        return busy() || game() ? notice(kPatchesInUse) : run();
    }
    GuardDecision operator()(const Command::InstallAddOns&) const { return game() ? notice(kAddonsInUse) : run(); }
    GuardDecision operator()(const Command::SetAddOnEnabled&) const { return game() ? notice(kAddonsInUse) : run(); }
    GuardDecision operator()(const Command::DeleteAddOn&) const { return game() ? notice(kAddonsInUse) : run(); }
    GuardDecision operator()(const Command::ReimportWorld&) const {
        if (busy()) return drop();
        if (game())
            return notice(
                "Impossible de réimporter la base monde pendant que le jeu est lancé : fermez le jeu d'abord.");
        return run();
    }
    template <typename T>
    GuardDecision operator()(const T&) const {
        return run();
    }
};

// ---- Arms: one per command; a command without one does not compile (below). ----

void run_arm(Orchestrator& o, Command::StartServer&) {
    const Phase before = o.status.phase;
    if (!start_services(o)) return;
    // A game queued ahead of this start keeps being watched.
    if (before == Phase::GameRunning) return;
    set_status(o.status, Phase::Ready, kReadyMessage, 1.0f);
}

void run_arm(Orchestrator& o, Command::Play&) {
    const Phase phase = o.status.phase;
    if (phase == Phase::Ready || phase == Phase::GameRunning || start_services(o)) launch_game(o);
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
    if (auto refusal = server::setting_range_refusal(merged.conf))
        saved = std::unexpected(fmt::format("Enregistrement impossible : {}", *refusal));
    else saved = settings::save_settings(merged, paths::resolve_settings_path(o.root));
    if (saved) o.settings = std::move(merged);
    o.status.shared.with_lock([&](SharedStatus& s) {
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

// A close: the window's StopServer, or Quit.
bool is_close(const Command& command) {
    if (const auto* stop = std::get_if<Command::StopServer>(&command.value)) return stop->closing;
    return std::holds_alternative<Command::Quit>(command.value);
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

}  // namespace

GuardDecision command_guard(const Command& command, Phase phase, const HeldState& held) {
    return std::visit(Guard{phase, held}, command.value);
}

HeldState held_state(const Orchestrator& o, const Command& command) {
    assert_on_orchestrator_thread(o);
    HeldState held;
    held.mmaps_job = o.mmaps_job.has_value();
    held.world_server = o.services.world_server.has_value();
    held.db_context = o.services.db_context.has_value();
    if (std::holds_alternative<Command::OpenHeidiSql>(command.value)) {
        std::error_code ec;
        held.heidisql_installed = std::filesystem::is_regular_file(paths::resolve_heidisql_exe(o.root), ec);
    }
    return held;
}

void dispatch_command(Orchestrator& o, Command command) {
    assert_on_orchestrator_thread(o);
    if (dropped_for_close(o, command)) return;
    // An action on a page ends the notice that page shows; its own may follow.
    const std::optional<NoticePage> page = notice_page(command);
    if (page) end_notice_of(o.status, *page);
    const GuardDecision guard = command_guard(command, o.status.phase, held_state(o, command));
    switch (guard.kind) {
    case Kind::Drop: return;
    case Kind::Notice:
        // Every command a guard refuses in words belongs to a page.
        set_notice(o.status, {std::string(guard.text), page.value_or(NoticePage::Home), NoticeKind::Refused});
        return;
    case Kind::ExplorerError: refuse_explorer_request(o, command, guard.text); return;
    case Kind::Run: break;
    }
    std::visit([&](auto& arm) { run_arm(o, arm); }, command.value);
}

}  // namespace qro::orchestrator
