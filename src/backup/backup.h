#pragma once
// Backup archives (UserData/Sauvegardes/sauvegarde-{stamp}.zip): dumps of the
// characters and login databases with the settings file, and a manifest
// "backup.json" holding the SHA-256 of every other entry. Creation, listing,
// rotation and restore.
//
// Archives are ZIP64, deflated, with fixed 1980 dates and mode 0644. Each dump
// is compressed while mariadb-dump still writes it: one read digests it and
// deflates it on the worker pool. A restore checks the archive's digests while
// its safety backup is made, and removes that backup again when a digest fails.
// From the first import until a restore completes,
// Sauvegardes/.restauration-en-cours.json names the backup that puts back the
// state from before (the one taken before the first of an unbroken run of
// unfinished restores).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_names.h"
#include "database/connection.h"
#include "shared/records.h"
#include "shared/result.h"
#include "shared/stop_request.h"

namespace qro::backup {

inline constexpr std::string_view kManifestEntry = "backup.json";

// May be empty.
using ProgressText = std::function<void(std::string_view)>;

// The "backup.json" text: two-space indent, line feeds, no final line feed.
std::string write_backup_manifest(const BackupManifest& manifest);
// An object with the six members (others skipped) or an array of the six values.
Result<BackupManifest> parse_backup_manifest(std::string_view text);

// Needs a server that answers through `ctx`. Two backups in the same second get
// distinct archives ("-2", "-3", … after the stamp). The archive is written under
// another name and takes its own once complete; work folders that an earlier
// backup left, and those of restores no longer running, are removed first. Its
// dumps are waited for as `wait` says: a stop asked ends the backup there, with
// no archive and its work folder removed.
Result<BackupInfo> create_backup(const std::filesystem::path& root, const database::DbContext& ctx,
                                 std::string_view label, const ProgressText& progress,
                                 const shared::ToolWait& wait = {});

Result<BackupManifest> read_backup_manifest(const std::filesystem::path& archive);
// The readable backups, newest first; the rest is left out silently.
std::vector<BackupInfo> list_backups(const std::filesystem::path& root);
// Those made when the game exited, in the same order.
std::vector<BackupInfo> keep_automatic_backups(const std::vector<BackupInfo>& backups);

struct RestoredBackup {
    BackupManifest manifest;
    // Why the archive's settings file could not take the place of the current
    // one ("{path} : {system text}"); the current one is then left as it was.
    std::optional<std::string> settings_error;
};

// Checks every entry against its digest before anything changes, makes a safety
// backup, imports the dumps, then puts the settings file back. A table of the
// databases it replaces that another session keeps locked refuses it, before
// and again after the safety backup, changing nothing. From the first import
// until it is complete (and so after a kill or a failed import), a record in
// the backups folder names the backup that puts back the state from before;
// an import that fails or is stopped says so, with the state of each database.
// Its tools are waited for as `wait` says.
Result<RestoredBackup> restore_backup(const std::filesystem::path& root, const database::DbContext& ctx,
                                      const std::filesystem::path& archive, const ProgressText& progress,
                                      const shared::ToolWait& wait = {});

// For the program's start: when a restore was cut short (killed, or an import
// failed), the line to log, naming the backup that puts back the state from
// before it; nothing otherwise. The record stays until a restore completes.
[[nodiscard]] std::optional<std::string> check_interrupted_restore(const std::filesystem::path& root);
// Removes the work folders (".restore-…", named after their process) of the
// restores whose process no longer runs: a restore killed part-way leaves its
// extracted dumps there. The program's start, every backup and every restore
// call it.
void remove_stale_restore_folders(const std::filesystem::path& root);
// Forgets an unfinished restore, once a new backup holds the state as it is now.
void clear_interrupted_restore(const std::filesystem::path& root);

}  // namespace qro::backup
