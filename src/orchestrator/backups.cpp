#include "orchestrator/backups.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "backup/backup.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "orchestrator/console.h"
#include "orchestrator/reporters.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "platform/files.h"
#include "util/files.h"
#include "util/text.h"

namespace qro::orchestrator {

namespace {

constexpr std::string_view kNoDatabasesYet = "les bases n'existent pas encore : démarrez le serveur une première fois";

// Before the first start there is nothing to export: said so, and nothing
// (data folder, credentials, server) is made to find it out.
Result<BackupInfo> back_up_existing(Orchestrator& o, std::string_view label) {
    database::DbContext data_folder;
    data_folder.root = o.root;
    if (!o.services.db_context && !database::is_datadir_initialized(data_folder))
        return std::unexpected(std::string(kNoDatabasesYet));
    return with_database(o, [&](const database::DbContext& ctx) -> Result<BackupInfo> {
        QRO_TRY_ASSIGN(const auto missing, database::find_missing_databases(ctx));
        for (const auto name : {database::kCharactersDatabase, database::kRealmDatabase})
            if (std::ranges::find(missing, name) != missing.end()) return std::unexpected(std::string(kNoDatabasesYet));
        return backup::create_backup(o.root, ctx, label, on_step_progress(o.status), tool_wait(o));
    });
}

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
    // BackupNow's row keeps it from the busy phases; the game's end runs it in Ready.
    const Phase phase = o.status.phase;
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
        begin_work(o.status, "SAUVEGARDE", "Sauvegarde en cours…");
    }

    const auto result = back_up_existing(o, label);
    stop_temporary_database(o);

    // Back to the phase found, its last error kept.
    if (!result && stop_requested(o)) {
        // The player's own stop ended the dump (or the database's start): no
        // failure, and nothing of it is left (the work folder goes on every end).
        log_line(o, "sauvegarde arrêtée : arrêt demandé, aucune archive écrite");
        set_notice(o.status, Notice{"Sauvegarde arrêtée", NoticePage::Backups, NoticeKind::Done});
        return_to_phase(o.status, phase, previous_message, o.status.progress);
    } else if (!result) {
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
        // One that cannot be removed now is tried again at the next rotation.
        if (auto removed = platform::remove_file(automatic[i].path); removed && *removed) ++deleted;
    }
    if (deleted == 0) return;
    log_line(o, fmt::format("rotation des sauvegardes automatiques : {}, {}",
                            util::count_of(deleted, "supprimée", "supprimées"),
                            util::count_of(keep, "conservée", "conservées")));
    refresh_backups(o);
}

}  // namespace qro::orchestrator
