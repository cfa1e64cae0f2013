#include "orchestrator/restore.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "backup/backup.h"
#include "orchestrator/backups.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/maintenance.h"
#include "orchestrator/reporters.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "settings/settings.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {

std::optional<std::string> backup_deletion_refusal(const fs::path& root, const fs::path& archive) {
    std::error_code ec;
    const auto kind = fs::symlink_status(archive, ec);
    if (ec || !fs::exists(kind)) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return platform::error_text(ec);
    }
    const auto folder = platform::file_id(backup::backups_dir(root));
    const bool in_backups =
        folder && platform::file_id(archive.parent_path().empty() ? "." : archive.parent_path()) == folder;
    const bool zip = util::equals_ignoring_ascii_case(archive.extension().string(), ".zip");
    if (fs::is_regular_file(kind) && zip && in_backups) return std::nullopt;
    return fmt::format("{} n'est pas une sauvegarde du dossier {}", path_text(archive),
                       path_text(backup::backups_dir(root)));
}

namespace {

// While it lives the window offers the player's stop, which ends the work as a close does.
class StoppableWork {
public:
    explicit StoppableWork(Orchestrator& o) : o_(o) {
        o_.stoppable_work = true;
        publish_held_state(o_);
    }
    StoppableWork(const StoppableWork&) = delete;
    StoppableWork& operator=(const StoppableWork&) = delete;
    ~StoppableWork() { o_.stoppable_work = false; }

private:
    Orchestrator& o_;
};

}  // namespace

void run_arm(Orchestrator& o, Command::RestoreBackup& c) {
    assert_on_orchestrator_thread(o);
    const fs::path archive = platform::utf8_path(c.archive);
    // Read before anything is stopped or started: an archive that is missing or
    // no backup changes nothing.
    if (auto manifest = backup::read_backup_manifest(archive); !manifest) {
        log_line(o, fmt::format("restauration impossible : {}", manifest.error()));
        set_notice(o.status, {fmt::format("Restauration impossible : {}", manifest.error()), NoticePage::Backups,
                              NoticeKind::Refused});
        return;
    }
    const ExplorerHold explorer(o.explorer, o.limits.explorer_end);
    if (!explorer.quiet()) log_line(o, kExplorerStillRunning);
    stop_game_servers_before_maintenance(o);
    const StoppableWork stoppable(o);
    set_status(o.status, Phase::Maintenance, "Restauration en cours…", 0.2f);
    const auto restored = with_database(o, [&](const database::DbContext& ctx) {
        return backup::restore_backup(o.root, ctx, archive, on_restore_step(o.status), tool_wait(o));
    });
    // Read while a database started for the restore still answers; even a failed
    // restore may have replaced the accounts.
    reload_accounts(o);
    stop_database_after_work(o);
    refresh_backups(o);
    // Ended by a restore that completes; begun or renamed by one cut short.
    const auto unfinished_before = std::exchange(o.unfinished_restore, backup::check_interrupted_restore(o.root));
    if (!restored) {
        // The player's stop before the first import: no failure, nothing changed.
        if (stop_requested(o) && o.unfinished_restore == unfinished_before) {
            log_line(o, "restauration arrêtée : arrêt demandé, rien n'a été changé");
            set_notice(o.status, Notice{"Restauration arrêtée", NoticePage::Backups, NoticeKind::Done});
            set_status(o.status, Phase::Installed, "Restauration arrêtée : rien n'a été changé.", 0.0f);
            return;
        }
        fail(o, "restauration", restored.error());
        return;
    }
    const std::string done = fmt::format("restauration terminée depuis {} ({}, {})", path_text(archive),
                                         util::count_of(restored->manifest.characters, "personnage", "personnages"),
                                         util::count_of(restored->manifest.accounts, "compte", "comptes"));
    if (restored->settings_error) {
        // The file in place is still the one these settings came from.
        log_line(o, fmt::format("{} ; paramètres non restaurés : {}", done, *restored->settings_error));
        set_status(o.status, Phase::Installed,
                   fmt::format("Restauration terminée, mais les paramètres n'ont pas été restaurés ({}). Vous pouvez "
                               "redémarrer le serveur.",
                               *restored->settings_error),
                   0.0f);
        return;
    }
    log_line(o, done);
    o.settings = settings::load_settings(paths::resolve_settings_path(o.root));
    // The window's copy is now older than the file: it takes this one.
    publish_settings(o.status.shared(), o.settings);
    set_status(o.status, Phase::Installed, "Restauration terminée. Vous pouvez redémarrer le serveur.", 0.0f);
}

void run_arm(Orchestrator& o, Command::DeleteBackup& c) {
    assert_on_orchestrator_thread(o);
    const fs::path archive = platform::utf8_path(c.archive);
    std::optional<std::string> error = backup_deletion_refusal(o.root, archive);
    if (!error) {
        auto removed = platform::remove_file(archive);
        if (!removed) error = removed.error();
        else if (!*removed) error = platform::error_text(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    log_line(o, error ? fmt::format("suppression impossible : {}", *error)
                      : fmt::format("sauvegarde supprimée : {}", path_text(archive)));
    refresh_backups(o);
}

}  // namespace qro::orchestrator
