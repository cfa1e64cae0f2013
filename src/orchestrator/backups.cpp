#include "orchestrator/backups.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "backup/backup.h"
#include "orchestrator/console.h"
#include "orchestrator/reporters.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "util/files.h"
#include "util/text.h"

namespace qro::orchestrator {

namespace {

// The new backup holds the state as it is: the unfinished restore is no longer
// the player's only way back, and stops being shown.
void end_unfinished_restore(Orchestrator& o) {
    backup::clear_interrupted_restore(o.root);
    const std::string shown = *std::exchange(o.unfinished_restore, std::nullopt);
    log_line(o, "restauration inachevée : la nouvelle sauvegarde conserve l'état actuel, l'avertissement est levé");
    clear_error(o.status, shown);
}

}  // namespace

void run_backup(Orchestrator& o, std::string_view label) {
    assert_on_orchestrator_thread(o);
    const Phase phase = o.status.phase;
    if (is_busy_phase(phase)) return;
    if (phase == Phase::GameRunning) {
        log_line(o,
                 "Le jeu est en cours : les progrès non encore enregistrés par le serveur sont d'abord forcés "
                 "(saveall), puis exportés.");
        send_console_command(o, "saveall");
        // Time for the world server to write the characters before the dump.
        std::this_thread::sleep_for(o.limits.saveall_wait);
    }
    const std::string previous_message = o.status.message;
    // With the services stopped the backup is the work in progress, as a
    // restore is: the buttons wait, and a close stops nothing before it ends
    // (its stop ends a dump under way). With them up the phase stays, since it
    // says what runs.
    const bool services_up = phase == Phase::Ready || phase == Phase::GameRunning;
    if (services_up) {
        set_message(o.status, "Sauvegarde en cours…");
    } else {
        return_to_phase(o.status, Phase::Maintenance, "Sauvegarde en cours…", o.status.progress);
    }

    const auto result = with_database(o, [&](const database::DbContext& ctx) {
        return backup::create_backup(o.root, ctx, label, on_step_progress(o.status), tool_wait(o));
    });
    stop_temporary_database(o);

    // Back to the phase found, its last error kept.
    if (!result) {
        log_line(o, fmt::format("ERREUR sauvegarde : {}", result.error()));
        set_notice(o.status, Notice{fmt::format("Sauvegarde impossible : {}", result.error()), NoticePage::Backups,
                                    NoticeKind::Failed});
        return_to_phase(o.status, phase, previous_message, o.status.progress);
    } else {
        log_line(o, fmt::format("sauvegarde créée : {} ({}, {}, {})", path_text(result->path),
                                util::count_of(result->manifest.characters, "personnage", "personnages"),
                                util::count_of(result->manifest.accounts, "compte", "comptes"),
                                util::format_size(result->size)));
        return_to_phase(o.status, phase, fmt::format("Sauvegarde terminée. {}", result->manifest.created),
                        o.status.progress);
        if (o.unfinished_restore) end_unfinished_restore(o);
    }
    refresh_backups(o);
}

void refresh_backups(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    auto list = backup::list_backups(o.root);
    o.status.shared().with_lock([&](DirectFields& s) { s.backup_list = std::move(list); });
}

void rotate_automatic_backups(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const std::uint32_t keep = std::max<std::uint32_t>(o.settings.auto_backup_keep, 1);
    const auto automatic = backup::keep_automatic_backups(backup::list_backups(o.root));
    std::uint64_t deleted = 0;
    for (std::size_t i = keep; i < automatic.size(); ++i) {
        std::error_code ec;
        if (std::filesystem::remove(automatic[i].path, ec)) ++deleted;
    }
    if (deleted == 0) return;
    log_line(o, fmt::format("rotation des sauvegardes automatiques : {} supprimée(s), {} conservée(s)", deleted, keep));
    refresh_backups(o);
}

}  // namespace qro::orchestrator
