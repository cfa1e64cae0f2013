#pragma once
// File helpers shared by several modules: readable sizes, digests, counts,
// folder listings and the tree copy.
// Names an archive brings (files below an AddOn's folder, the entries of a
// restored backup) must be files of their own on Windows too
// (`is_portable_file_name`: no device name, no final point or blank, none of
// `< > " | ? *`); an archive holding another is refused with the entry named.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"
#include "util/sizes.h"

namespace qro::util {

// The whole regular file (see platform::ReadOnlyFile); one larger than
// `max_bytes` is refused with "Fichier trop volumineux". A read that fails part-way is an
// error. The error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& file, std::uint64_t max_bytes = UINT64_MAX);

// The text of a failure of work that writes into `folder`: "disque plein :
// {folder}" when the volume holding it has (almost) no space left, "disque plein
// (plus aucune entrée de fichier libre) : {folder}" when it can make (almost) no
// more files, whatever step failed (a tool's exit code, a write, a rename);
// `error` unchanged otherwise. Asked at the failure, before the work's leftovers
// are removed.
std::string disk_full_or(const std::filesystem::path& folder, std::string error);
// The same as a QRO_TRY context; with `written`, the path written goes in front
// of the error first, "{written} : {error}".
std::function<std::string(std::string)> as_disk_full_or(const std::filesystem::path& folder);
std::function<std::string(std::string)> as_disk_full_or(const std::filesystem::path& folder,
                                                        const std::filesystem::path& written);

// 64 lowercase hexadecimal digits; the file is streamed through one 1 MiB buffer.
Result<std::string> hash_file_sha256(const std::filesystem::path& file);

// Regular files (links followed) directly in the folder; 0 when it cannot be listed.
std::uint64_t count_files_in_dir(const std::filesystem::path& folder);

// Files of the folder whose extension is exactly "sql", in listing order.
std::vector<std::filesystem::path> list_sql_scripts(const std::filesystem::path& folder);
// Regular files (links followed) of the folder, in listing order.
std::vector<std::filesystem::path> list_regular_files(const std::filesystem::path& folder);

// The relative path, lexically normalised, when joining it to a folder stays
// inside that folder; nothing for a path with a root or a drive, or one that
// climbs above its start.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& relative);

// Whether the name can be a file or folder of its own on every system the game
// runs on: not empty, "." or "..", none of / \ : * ? " < > | nor a control
// character, no name of a Windows device (CON, NUL, COM1, LPT1… with or without
// an extension) and no final point or blank, which Windows would drop.
bool is_portable_file_name(std::string_view name);

// Why an archive entry is not written: its name, quoted as JSON so that what it
// holds shows, is not that of a file of its own on every system.
std::string refused_entry_text(std::string_view entry);

// Whether the path is a regular file, or a folder (links followed); false when
// it cannot be told.
bool is_regular(const std::filesystem::path& path);
bool is_dir(const std::filesystem::path& path);

// Something that exists and is neither a regular file nor a folder: a named
// pipe, a device, a socket.
bool is_special_file(const std::filesystem::file_status& status);

// Removes a folder with everything in it, read-only files too (see
// platform::remove_tree); failures are ignored.
void remove_tree(const std::filesystem::path& folder);

// Removes the folder it holds when destroyed: work folders that must not outlive
// the call, however it ends.
class TreeRemovedOnExit {
public:
    TreeRemovedOnExit() = default;
    explicit TreeRemovedOnExit(std::filesystem::path folder) : folder_(std::move(folder)) {}
    TreeRemovedOnExit(const TreeRemovedOnExit&) = delete;
    TreeRemovedOnExit& operator=(const TreeRemovedOnExit&) = delete;
    ~TreeRemovedOnExit() {
        if (!folder_.empty()) remove_tree(folder_);
    }
    void hold(std::filesystem::path folder) { folder_ = std::move(folder); }

private:
    std::filesystem::path folder_;
};

// What a tree walk asks of its caller.
struct TreeVisitor {
    // Each folder met below the root, before it is walked: false leaves it out.
    std::function<bool(const std::filesystem::path& folder)> enter;
    // Each entry that is neither a folder nor a special file (links followed, so
    // a link to nothing is one): an error ends the walk with that error.
    std::function<Result<void>(const std::filesystem::path& file)> file;
};

// Walks the folder depth first, in listing order. Links are followed, but each
// folder is walked once however many links lead to it, which also ends link
// loops; special files (pipes, devices, sockets) are skipped without being
// opened. A folder that cannot be listed ends the walk with "{folder} : {error}".
Result<void> walk_tree(const std::filesystem::path& root, const TreeVisitor& visit);

using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies every file of `source` to `destination`, leaving out the top-level
// folders named in `skip`; copied files are made writable. Each folder is walked
// once, however many directory links lead to it; special files are left out.
Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::vector<std::string>& skip, const CopyProgress& progress);

// Appends the paths, relative to `root`, of the files under `folder`, depth first.
Result<void> collect_tree_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                                const std::vector<std::string>& skip, std::vector<std::filesystem::path>& out);

}  // namespace qro::util
