#pragma once
// File operations whose behaviour differs between systems. On Windows each takes
// a path past the system's 260-character limit in its long form ("\\?\…"), which
// has none: a path that fits where a file lies may not fit in a work folder
// beside it.
//
// The modules make, link, rename and remove files and folders through these
// alone (`create_folders`, `create_folder`, `create_hard_link`, `rename_path`,
// `remove_file`, `remove_tree`; `entry_kind` tells what stands at a path).
//
// Files read as input (settings, manifests, archives, templates, dumps, the
// sources of added patches and of MPQ builds) and the files a child's streams go
// to are opened only when they are regular files (`ReadOnlyFile`): a named pipe,
// device or socket is refused with "Invalid argument" without being opened or
// waited for. Tree walks (tree copy, MPQ source) skip such files and walk each
// folder once, however many directory links lead to it. On Windows a file
// another program holds for a moment is waited for, up to a second, as a replace
// waits; `Config.wtf` is empty only when it is missing: one that cannot be read
// fails the client's configuration, which then writes nothing.
//
// Interrupted work (a kill, a power loss, a full disk) leaves the old result or
// the new one. Files that replace another or must appear whole (settings,
// credentials, configuration files, `realmlist.wtf.orig`, added patches, built
// MPQ archives, backup and diagnostic archives) are written beside their target
// as `.{name}.tmp-{pid}-{n}`, flushed, then renamed over it (`PendingFile`).
// Leftovers named after a process that no longer runs are removed by the next
// such write in that folder; the work folders `.tmp-*` of backups by the next
// backup (one launcher per installation: its lock); a restore's
// `.restore-{stamp}-{pid}-{n}`, once its process no longer runs, by the next
// start, backup or restore. A read-only target is replaced all the same and
// stays read-only; a copy never takes the read-only attribute (the settings a
// backup copies included), and a tree removal (`remove_tree`: the extraction
// view, work folders, an AddOn) takes read-only files too, a hard link's other
// names keeping the attribute (the view's links to a client copied from a disc).
// On Windows a replace, a rename or a tree removal waits up to a second for a
// file that an antivirus, the indexer or a sync client holds (an extraction view
// that stays, a link of it held by another program, is logged); the long form
// adds about 18 characters to paths that fit in place (an AddOn's work folder);
// wine has no such limit. The installation's lock file is opened without delete
// sharing, so that it cannot be deleted while held.
//
// Where the modules use this (said here once): an AddOn is written beside its
// installed copy (`.tmp-{pid}-{n}` in the AddOns folder) and swapped in whole
// (the old one set aside as `.old-{pid}-{n}` until removed), so that a failure
// leaves the installed AddOn as it was. An import of a database marks it in the
// data folder (`UserData/Database/.import-en-cours-{base}`) until it ended well:
// a marked database counts as missing for the start, the repair and the
// verification, which names it with the server stopped too. The data folder is
// initialised in `UserData/.Database.tmp-{pid}-{n}`, flushed to disk and renamed
// into place once whole; what stands there without its system schema, if not an
// empty folder, is set aside as `Database.incomplet-{stamp}`, never deleted. An
// existing `settings.json` that does not read as settings is set aside as
// `settings.json.illisible-{stamp}` by the orchestrator's first pass, before
// anything writes the settings, and said in the log and on Paramètres; a folder
// of that name is said the same way and left in place (each save then fails,
// naming it).

#include <compare>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"

namespace qro::platform {

// A regular file open for reading. Opening never waits: anything else (a folder,
// a named pipe, a device, a socket) is refused with the system's text, "C'est un
// dossier" for a folder and "Argument invalide" for the others, so that input
// from outside can neither block nor stream forever. Closed with the object.
class ReadOnlyFile {
public:
    static Result<ReadOnlyFile> open(const std::filesystem::path& file);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // The size when the file was opened.
    std::uint64_t size() const { return size_; }
    // Up to `count` bytes from the current position; 0 at the end.
    Result<std::size_t> read(void* buffer, std::size_t count);
    // Up to `count` bytes from `offset`, the current position unchanged.
    Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t count);

private:
    ReadOnlyFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::intptr_t handle_ = -1;  // a descriptor, or a handle on Windows
    std::uint64_t size_ = 0;
};

// Creates or truncates the file for writing through the C library's streams,
// named in the system's own characters; null with errno set on failure.
std::FILE* create_file_stream(const std::filesystem::path& file);

// Copies a regular file, replacing the target; a source that is not a regular
// file is refused as `ReadOnlyFile` does. The copy is never read-only, whatever
// the source. The error is the system's text.
Result<void> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file or folder within its volume. Callers make sure nothing is at
// `to` (Windows refuses to replace it, POSIX replaces a file). On Windows a file
// held for a moment by another program is waited for, briefly, as by
// `PendingFile::commit`. The error is the system's text.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes what the system still holds of a file, or of a folder's list of names,
// through to the disk, so that a power loss after a later rename cannot leave
// the new name over missing content. On Windows a folder needs nothing (the file
// system keeps its names in its journal). The error is the system's text.
Result<void> flush_to_disk(const std::filesystem::path& path);

// Creates the folder with the missing ones above it; one there already is
// success. The error is the system's text ("Ce n'est pas un dossier" where a
// file is in the way).
Result<void> create_folders(const std::filesystem::path& folder);

// Creates one folder, its parent being there. True when made, false when
// something is there already, which is left as it is.
Result<bool> create_folder(const std::filesystem::path& folder);

// A second name for an existing file, on its volume. The error is the system's text.
Result<void> create_hard_link(const std::filesystem::path& file, const std::filesystem::path& link);

// Removes a file, a link or an empty folder. True when removed, false when
// nothing was there. The error is the system's text.
Result<bool> remove_file(const std::filesystem::path& path);

// What is at the path, links not followed; nothing when nothing is (or it
// cannot be told).
enum class EntryKind { File, Folder, Link, Other };
std::optional<EntryKind> entry_kind(const std::filesystem::path& path);

// Removes a file, a link or a folder with everything in it; links are removed,
// never followed, and nothing there is success. Read-only files go too (Windows
// refuses to delete them): a hard link loses its name only, the other names of
// its file keep the read-only state, so a view linked to the player's files
// changes none of them. On Windows what another program holds is waited for,
// briefly, as by `PendingFile::commit`. The error is the system's text for what
// stayed.
Result<void> remove_tree(const std::filesystem::path& path);

// Makes the file writable by its owner (clears the read-only state).
Result<void> clear_readonly(const std::filesystem::path& file);

// Whether the file cannot be written by its owner (the read-only state).
std::optional<bool> is_readonly(const std::filesystem::path& file);

// Identity of a file or folder, links followed; equal for two paths to the same object.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// The root of the volume that holds the path: the mount point of its file system
// here, its drive or share on Windows. A path that does not exist yet counts as
// the nearest existing folder above it.
std::filesystem::path volume_root(const std::filesystem::path& path);

// How many more files and folders the file system holding `path` (an existing
// path) can make, where it has a fixed number of them (the inodes of ext4 or
// tmpfs); none where it has no such limit (Windows, btrfs) or cannot say.
std::optional<std::uint64_t> free_file_entries(const std::filesystem::path& path);

enum class FileAccess { Default, OwnerOnly };

// Work items (temporary files and folders) carry the tag "{process id}-{n}" of
// the process that made them, unique among the running processes: what an ended
// process left is stale, the items of a running one never are.
std::string work_item_tag();
// True when `tag` has the form of a work item's tag, whoever made it.
bool is_work_item_tag(std::string_view tag);
// True when `tag` is a tag whose process no longer runs.
bool is_tag_of_ended_process(std::string_view tag);

// The entries of a folder ("." and ".." left out), each as the folder joined
// with its name, in the system's order; links are listed, never followed. On
// Windows a folder past MAX_PATH is listed too (the C runtime's listing, which
// std::filesystem's directory iterators stand on, stops there). The error is
// the system's text.
Result<std::vector<std::filesystem::path>> read_folder(const std::filesystem::path& folder);

// Removes the entries of `folder` whose names `stale` accepts, with everything
// below them; links are removed, never followed. Failures are ignored.
void remove_stale_entries(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& stale);

// A file written beside `target` under ".{name}.tmp-{tag}" that takes the
// target's place only once complete, so that an interruption leaves either the
// old target or the new one. Removed when destroyed uncommitted. Creating one
// first removes what ended processes left that way in the same folder.
class PendingFile {
public:
    // Creates the file empty. The error is the system's text.
    static Result<PendingFile> create(const std::filesystem::path& target, FileAccess access = FileAccess::Default);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Where to write; writers open it by path.
    const std::filesystem::path& path() const { return path_; }
    // Flushes the written bytes to disk and renames the file over the target. A
    // read-only target is replaced all the same and the new one is read-only too.
    // On Windows a file that another program holds for a moment (an antivirus,
    // the indexer) is waited for, briefly. On failure the file is removed and the
    // target left as it was.
    Result<void> commit();

private:
    PendingFile(std::filesystem::path path, std::filesystem::path target)
        : path_(std::move(path)), target_(std::move(target)) {}
    std::filesystem::path path_;
    std::filesystem::path target_;
};

// Replaces `target` as a whole through a `PendingFile`. A failure at any point
// leaves the previous file as it was. The error is the system's text.
Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                  FileAccess access = FileAccess::Default);

}  // namespace qro::platform
