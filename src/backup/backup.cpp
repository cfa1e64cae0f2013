#include "backup/backup.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "database/accounts.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "database/table_locks.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/json.h"
#include "util/parallel_deflate.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/time.h"
#include "util/workers.h"
#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace fs = std::filesystem;

namespace qro::backup {
namespace {

constexpr std::string_view kSettingsEntry = "settings.json";
constexpr std::array<std::string_view, 2> kDumpedDatabases{database::kCharactersDatabase, database::kRealmDatabase};
// list_backups opens every archive at every refresh: a hostile manifest must not exhaust memory.
constexpr std::uint64_t kManifestLimit = 1u << 20;
constexpr std::string_view kWorkPrefix = ".tmp-";
constexpr std::string_view kRestorePrefix = ".restore-";
// Present from the first import of a restore until the restore is complete.
constexpr std::string_view kRestoreMarker = ".restauration-en-cours.json";
constexpr std::uint64_t kRestoreMarkerLimit = 64u << 10;

void report(const ProgressText& progress, std::string_view text) {
    if (progress) progress(text);
}

// Work folders of a backup or a restore that was cut short. Commands run one at
// a time, so none of them is in use when the same kind of command starts.
void remove_work_folders(const fs::path& dir, std::string_view prefix) {
    platform::remove_stale_entries(dir, [&](std::string_view name) { return name.starts_with(prefix); });
}

// The stamp of util::format_file_stamp, in the restore folders' names.
constexpr std::size_t kStampSize = 15;

// ".restore-{stamp}-{tag}" of a restore whose process has ended, or a restore
// folder named before they carried their process (".restore-{stamp}").
bool is_stale_restore_folder(std::string_view name) {
    if (!name.starts_with(kRestorePrefix)) return false;
    const std::string_view rest = name.substr(kRestorePrefix.size());
    if (rest.size() == kStampSize) return true;
    return rest.size() > kStampSize + 1 && rest[kStampSize] == '-' &&
           platform::is_tag_of_ended_process(rest.substr(kStampSize + 1));
}

struct RestoreInProgress {
    std::string archive;
    std::string safety;  // the backup that holds the state from before
    // The same for the first of the unfinished restores this one followed, if any:
    // the only backup that holds the play from before that run of restores.
    std::optional<std::string> earlier_safety;
};

std::optional<RestoreInProgress> read_restore_marker(const fs::path& marker) {
    auto text = util::read_whole_file(marker, kRestoreMarkerLimit);
    if (!text) return std::nullopt;
    auto json = util::parse_json_strict(*text);
    if (!json || !json->is_object()) return std::nullopt;
    auto archive = json->find("archive");
    auto safety = json->find("safety");
    if (archive == json->end() || safety == json->end() || !archive->is_string() || !safety->is_string())
        return std::nullopt;
    RestoreInProgress pending{archive->get<std::string>(), safety->get<std::string>(), std::nullopt};
    if (auto earlier = json->find("earlier_safety"); earlier != json->end() && earlier->is_string())
        pending.earlier_safety = earlier->get<std::string>();
    return pending;
}

std::string dump_entry(std::string_view database) { return fmt::format("{}.sql", database); }

// An entry's deflated form, in the work folder beside the entry itself.
fs::path deflated_path(const fs::path& work, std::string_view entry) { return work / fmt::format("{}.deflate", entry); }

// The archive and work folder of one backup. A backup made in the same second as
// another (a manual one just before the game-exit one) takes the next free suffix
// instead of replacing it.
struct BackupPlaces {
    fs::path archive;
    fs::path work;
};

Result<BackupPlaces> reserve_places(const fs::path& dir, const std::string& stamp) {
    for (unsigned n = 1;; ++n) {
        const std::string name = n == 1 ? stamp : fmt::format("{}-{}", stamp, n);
        BackupPlaces places{dir / fmt::format("sauvegarde-{}.zip", name), dir / fmt::format(".tmp-{}", name)};
        std::error_code ec;
        if (fs::exists(fs::symlink_status(places.archive, ec))) continue;
        auto made = platform::create_folder(places.work);
        QRO_TRY(made);
        if (*made) return places;
    }
}

Result<util::ZipReader> open_archive(const fs::path& archive) {
    auto reader = util::ZipReader::open(archive);
    if (reader) return std::move(*reader);
    if (reader.error().kind == util::ZipOpenError::Kind::File)
        return std::unexpected(fmt::format("{} : {}", platform::path_text(archive), reader.error().text));
    return std::unexpected(reader.error().text);
}

std::optional<std::size_t> find_entry(const util::ZipReader& reader, std::string_view name) {
    const auto& entries = reader.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name) return i;
    return std::nullopt;
}

// Copied beside the target and renamed over it, so that a copy failing half-way
// never leaves a torn settings file (which would load as all defaults).
Result<void> put_back_settings(const fs::path& extracted, const fs::path& settings) {
    auto copy = platform::PendingFile::create(settings);
    QRO_TRY(copy);
    if (auto copied = platform::copy_file_replacing(extracted, copy->path()); !copied) return copied;
    return copy->commit();
}

// The databases a restore of these entries replaces, in import order.
std::vector<std::string_view> restored_databases(const BackupManifest& manifest) {
    std::vector<std::string_view> databases;
    for (auto db : kDumpedDatabases)
        if (manifest.files.contains(dump_entry(db))) databases.push_back(db);
    return databases;
}

// A table of the databases to replace that another session keeps locked (even
// by a lock that lets a dump through) would hold an import half-way, with
// every reader of it waiting behind: refused before anything changes. A look
// that fails refuses only when `sure` is asked (the last look before the imports).
Result<void> refuse_locked_tables(const database::DbContext& ctx, const std::vector<std::string_view>& databases,
                                  bool sure) {
    if (databases.empty()) return {};
    std::vector<database::TablesOf> tables;
    for (auto db : databases) tables.push_back({db, {}});
    auto conn = database::connect_root(ctx);
    Result<std::vector<std::string>> locked =
        conn ? database::tables_locked_by_others(*conn, database::TableUse::Replace, tables)
             : Result<std::vector<std::string>>(std::unexpect, std::move(conn.error()));
    if (!locked) return sure ? Result<void>(std::unexpect, std::move(locked.error())) : Result<void>();
    if (locked->empty()) return {};
    return std::unexpected(fmt::format("{} : rien n'a été changé ; {}",
                                       database::locked_tables_text(*locked, databases.front()),
                                       database::kLockAdvice));
}

// What an import cut short leaves: the databases already put back, the one
// under way, those not reached, and the backup that puts back the state from before.
std::string unfinished_imports_text(const std::vector<std::string_view>& databases, std::string_view failed,
                                    const fs::path& safety) {
    std::string state;
    bool reached = false;
    for (auto db : databases) {
        if (!state.empty()) state += ", ";
        if (db == failed) {
            state += fmt::format("la base {} peut être incomplète", db);
            reached = true;
        } else {
            state += reached ? fmt::format("la base {} n'a pas été touchée", db)
                             : fmt::format("la base {} est restaurée", db);
        }
    }
    return fmt::format("{} ; la sauvegarde de sécurité {} remet l'état d'avant la restauration", state,
                       platform::path_text(safety));
}

}  // namespace

Result<BackupInfo> create_backup(const fs::path& root, const database::DbContext& ctx, std::string_view label,
                                 const ProgressText& progress, const shared::ToolWait& wait) {
    const fs::path dir = backups_dir(root);
    remove_stale_restore_folders(root);
    // Whatever step meets a full disk, it is told the same way.
    const auto failed = [&](std::string error) -> std::unexpected<std::string> {
        return std::unexpected(util::disk_full_or(dir, std::move(error)));
    };
    std::error_code ec;
    if (auto made = platform::create_folders(dir); !made) return failed(made.error());
    remove_work_folders(dir, kWorkPrefix);
    // One time names the archive and dates it in its manifest: the list shows the file's.
    const util::LocalDateTime started = util::get_local_datetime();
    auto places = reserve_places(dir, util::format_file_stamp(started));
    if (!places) return failed(places.error());
    util::TreeRemovedOnExit work_cleanup(places->work);

    util::WorkerPool pool(util::default_worker_count());
    BackupManifest manifest;
    // Each entry read once, digested and deflated on the workers in the same pass.
    std::map<std::string, util::DeflatedFile, std::less<>> deflated;
    for (auto db : kDumpedDatabases) {
        report(progress, fmt::format("export de {}", db));
        const std::string entry = dump_entry(db);
        const fs::path dump = places->work / entry;
        // Compressed while the tool is still writing it.
        auto running = database::start_dump(ctx, db, dump, wait);
        if (!running) return failed(running.error());
        auto packed = util::hash_and_deflate_file(
            dump, deflated_path(places->work, entry), pool, [&] { return running->running(); }, ctx.dump_follow_pause);
        // A failed dump is told as such, whatever the reading made of its file.
        if (auto r = running->finish(); !r) return failed(r.error());
        if (!packed) return failed(packed.error());
        manifest.files[entry] = packed->sha256;
        deflated[entry] = std::move(*packed);
    }
    const fs::path settings = paths::resolve_settings_path(root);
    if (fs::is_regular_file(settings, ec)) {
        const std::string entry(kSettingsEntry);
        const fs::path copy = places->work / entry;
        // Never read-only, whatever the player's file is: the work folder must go.
        if (auto copied = platform::copy_file_replacing(settings, copy); !copied) return failed(copied.error());
        auto packed = util::hash_and_deflate_file(copy, deflated_path(places->work, entry), pool);
        if (!packed) return failed(packed.error());
        manifest.files[entry] = packed->sha256;
        deflated[entry] = std::move(*packed);
    }
    manifest.version = 1;
    manifest.created = util::format_timestamp(started);
    manifest.label = std::string(label);
    manifest.characters = database::count_characters(ctx).value_or(0);
    manifest.accounts = database::count_accounts(ctx).value_or(0);

    report(progress, "compression");
    // Written under a name of its own and renamed once complete: an archive cut
    // short never carries a backup's name.
    auto pending = platform::PendingFile::create(places->archive);
    if (!pending) return failed(pending.error());
    auto zip = util::ZipWriter::create(pending->path());
    if (!zip) return failed(zip.error());
    const util::ZipEntryOptions options{.large_file = true};
    for (const auto& [name, packed] : deflated) {
        if (auto r = zip->start_deflated_entry(name, options); !r) return failed(r.error());
        if (auto r = zip->write_file(deflated_path(places->work, name)); !r) return failed(r.error());
        if (auto r = zip->end_deflated_entry(packed.size, packed.crc32); !r) return failed(r.error());
    }
    // Last, so that an archive without it was never completed.
    if (auto r = zip->start_entry(kManifestEntry, options); !r) return failed(r.error());
    if (auto r = zip->write(write_backup_manifest(manifest)); !r) return failed(r.error());
    if (auto r = zip->finish(); !r) return failed(r.error());
    if (auto r = pending->commit(); !r) return failed(r.error());

    const auto size = fs::file_size(places->archive, ec);
    return BackupInfo{places->archive, std::move(manifest), ec ? 0 : size};
}

Result<BackupManifest> read_backup_manifest(const fs::path& archive) {
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec))
        return std::unexpected(fmt::format("archive introuvable ou invalide : {}", platform::path_text(archive)));
    auto reader = open_archive(archive);
    QRO_TRY(reader);
    auto index = find_entry(*reader, kManifestEntry);
    if (!index) return std::unexpected(std::string("backup.json absent de l'archive"));
    std::string text;
    auto read = reader->read_to(*index, [&](std::string_view chunk) -> Result<void> {
        if (text.size() + chunk.size() > kManifestLimit)
            return std::unexpected(std::string("backup.json : taille excessive (plus de 1 Mio)"));
        text.append(chunk);
        return {};
    });
    QRO_TRY(read);
    if (!util::is_valid_utf8(text)) return std::unexpected(std::string("backup.json : texte non UTF-8"));
    return parse_backup_manifest(text);
}

std::vector<BackupInfo> list_backups(const fs::path& root) {
    std::vector<BackupInfo> backups;
    for (const fs::path& path : platform::read_folder(backups_dir(root)).value_or(std::vector<fs::path>{})) {
        if (path.extension() != ".zip") continue;
        // Commands name a backup by its text: one that no text names exactly is left out.
        if (!platform::exact_path_text(path)) continue;
        auto manifest = read_backup_manifest(path);
        if (!manifest) continue;
        std::error_code size_ec;
        const auto size = fs::file_size(path, size_ec);
        backups.push_back(BackupInfo{path, std::move(*manifest), size_ec ? 0 : size});
    }
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupInfo& a, const BackupInfo& b) { return a.manifest.created > b.manifest.created; });
    return backups;
}

std::vector<BackupInfo> keep_automatic_backups(const std::vector<BackupInfo>& backups) {
    std::vector<BackupInfo> kept;
    for (const auto& b : backups)
        if (b.manifest.label == kGameExitLabel) kept.push_back(b);
    return kept;
}

Result<RestoredBackup> restore_backup(const fs::path& root, const database::DbContext& ctx, const fs::path& archive,
                                      const ProgressText& progress, const shared::ToolWait& wait) {
    report(progress, "vérification de l'archive");
    const fs::path dir = backups_dir(root);
    remove_stale_restore_folders(root);
    const fs::path folder =
        dir / fmt::format("{}{}-{}", kRestorePrefix, util::format_file_stamp(util::get_local_datetime()),
                          platform::work_item_tag());
    auto manifest = read_backup_manifest(archive);
    QRO_TRY(manifest);
    // A restore writes an entry only as a file of its own inside its folder, on every system.
    for (const auto& [name, digest] : manifest->files)
        if (!util::is_portable_file_name(name)) return std::unexpected(util::refused_entry_text(name));
    // A first look, at once: the safety backup tells a database that does not answer.
    const auto databases = restored_databases(*manifest);
    QRO_TRY(refuse_locked_tables(ctx, databases, false));
    auto reader = open_archive(archive);
    QRO_TRY(reader);
    QRO_TRY(platform::create_folders(folder), util::as_disk_full_or(dir, folder));
    util::TreeRemovedOnExit folder_cleanup(folder);

    // Every entry is checked before anything outside the restore folder changes;
    // a missing one ends the restore before any other work.
    std::vector<std::pair<std::size_t, std::string>> checks;  // entry index, expected digest
    for (const auto& [name, digest] : manifest->files) {
        auto index = find_entry(*reader, name);
        if (!index) return std::unexpected(fmt::format("{} absent de l'archive", name));
        checks.emplace_back(*index, digest);
    }
    // Extracted and digested in one pass on a worker while the safety backup is
    // made: when a digest fails, that backup is removed again, so that the
    // restore leaves nothing behind but its error.
    util::WorkerPool checker(1);
    util::Jobs<Result<void>> check(checker);
    check.submit([&](unsigned) -> Result<void> {
        util::Sha256 digest;
        for (const auto& [index, expected] : checks) {
            const std::string& name = reader->entries()[index].name;
            // Told as the safety backup's failure is when the disk is full, asked
            // before the incomplete file is removed.
            auto r = reader->extract_to_file(
                index, folder / platform::utf8_path(name),
                [&](std::string_view chunk) -> Result<void> {
                    digest.update(chunk);
                    return {};
                },
                [&](std::string error) { return util::disk_full_or(dir, std::move(error)); });
            QRO_TRY(r);
            if (!digest.ok()) return std::unexpected(std::string(util::kSha256Unavailable));
            if (digest.finish_hex() != expected)
                return std::unexpected(fmt::format("empreinte incorrecte pour {} : archive altérée", name));
        }
        return {};
    });

    report(progress, "sauvegarde de sécurité de l'état actuel");
    auto safety = create_backup(root, ctx, kBeforeRestoreLabel, progress, wait);
    if (auto checked = check.take(0); !checked) {
        if (safety) (void)platform::remove_file(safety->path);
        return std::unexpected(checked.error());
    }
    if (!safety)
        return std::unexpected(util::disk_full_or(
            dir, fmt::format("sauvegarde de sécurité impossible, rien n'a été changé : {}", safety.error())));
    // A lock taken while the safety backup was made: refused all the same, that
    // backup removed again.
    if (auto free = refuse_locked_tables(ctx, databases, true); !free) {
        (void)platform::remove_file(safety->path);
        return std::unexpected(free.error());
    }

    // Until the restore is complete, a marker names the backup that puts back the
    // state from before: the safety backup just made, which holds whatever was
    // played since an earlier restore that never completed; the safety backup of
    // the first restore of such a run is named too, however long the run, as the
    // state from before it.
    const fs::path marker = dir / kRestoreMarker;
    util::Json record{{"archive", platform::path_text(archive)}, {"safety", platform::path_text(safety->path)}};
    if (auto earlier = read_restore_marker(marker))
        record["earlier_safety"] = std::move(earlier->earlier_safety).value_or(std::move(earlier->safety));
    QRO_TRY(platform::write_file_replacing(marker, util::dump_json_pretty(record)), util::as_disk_full_or(dir, marker));

    for (auto db : databases) {
        const std::string entry = dump_entry(db);
        report(progress, fmt::format("import de {}", db));
        if (auto imported = database::import_sql_file(ctx, db, folder / entry, wait); !imported) {
            // The server writes the import into its data folder.
            const std::string why =
                shared::stop_requested(wait.stop_request)
                    ? fmt::format("arrêtée pendant l'import de {}", db)
                    : util::disk_full_or(database::mariadb_datadir(root), std::move(imported.error()));
            return std::unexpected(fmt::format("{} ; {}", why, unfinished_imports_text(databases, db, safety->path)));
        }
        // Whole now, even where a first import was cut short: no longer to be made again.
        QRO_TRY(database::clear_import_mark(root, db));
    }
    // Last, once every import went through. A failure leaves the current file and
    // is told: the databases are back all the same.
    RestoredBackup restored{std::move(*manifest), std::nullopt};
    if (restored.manifest.files.contains(std::string(kSettingsEntry))) {
        const fs::path settings = paths::resolve_settings_path(root);
        if (auto put = put_back_settings(folder / kSettingsEntry, settings); !put)
            restored.settings_error = util::disk_full_or(
                settings.parent_path(), fmt::format("{} : {}", platform::path_text(settings), put.error()));
    }
    (void)platform::remove_file(marker);
    return restored;
}

void remove_stale_restore_folders(const fs::path& root) {
    platform::remove_stale_entries(backups_dir(root), is_stale_restore_folder);
}

void clear_interrupted_restore(const fs::path& root) {
    (void)platform::remove_file(backups_dir(root) / kRestoreMarker);
}

std::optional<std::string> check_interrupted_restore(const fs::path& root) {
    const fs::path marker = backups_dir(root) / kRestoreMarker;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(marker, ec))) return std::nullopt;
    auto pending = read_restore_marker(marker);
    if (!pending)
        return fmt::format(
            "restauration inachevée : les personnages et les comptes peuvent être incomplets ; "
            "la dernière sauvegarde « {} » remet l'état d'avant la restauration",
            kBeforeRestoreLabel);
    // The names come from a file: the text stays one line wherever it is shown.
    std::string line = fmt::format(
        "restauration inachevée de {} : les personnages et les comptes peuvent être "
        "incomplets ; la sauvegarde de sécurité {} remet l'état d'avant la restauration",
        util::on_one_line(pending->archive), util::on_one_line(pending->safety));
    if (pending->earlier_safety)
        line += fmt::format(" (celui d'avant la première restauration inachevée : {})",
                            util::on_one_line(*pending->earlier_safety));
    return line;
}

}  // namespace qro::backup
