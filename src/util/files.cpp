/*
 * Holds file helpers built on the platform layer: a bounded whole-file read, checks on relative
 * paths and archive names, and failure texts that tell a full disk. It also hashes files, lists
 * folders and walks trees. `walk_tree` recurses through `walk_folder`, sharing one set of seen
 * folder ids. `collect_tree_files` uses it to gather relative paths, and `copy_tree` copies those
 * paths one by one.
 */
#include "util/files.h"

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/json.h"
#include "util/sha256.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::util {

Result<std::string> read_whole_file(const fs::path& file, std::uint64_t max_bytes) {
    auto in = platform::ReadOnlyFile::open(file);
    QRO_TRY(in);
    const auto too_large = [] {
        return std::unexpected(platform::error_text(std::make_error_code(std::errc::file_too_large)));
    };
    // The size is checked before `reserve`, so the reservation never exceeds `max_bytes`.
    if (in->size() > max_bytes) return too_large();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(in->size()));
    char buffer[65536];
    while (true) {
        auto n = in->read(buffer, sizeof buffer);
        QRO_TRY(n);
        // A read of 0 bytes is the end of the file.
        if (*n == 0) return bytes;
        // The file may have grown since it was opened.
        if (*n > max_bytes - bytes.size()) return too_large();
        bytes.append(buffer, *n);
    }
}

std::optional<fs::path> path_inside(const fs::path& relative) {
    if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    // After normalising, "a/../../b" becomes "../b" and is refused. An empty path comes back
    // empty.
    fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
    return normal;
}

namespace {

// Names Windows gives to its devices: with any extension, and blanks before it,
// such a name opens the device rather than a file.
bool is_device_name(std::string_view name) {
    // Only the part before the first point counts, lowercased, with its final blanks removed: "Nul
    // .txt" gives "nul".
    std::string stem = to_lower_ascii(trim_end(name.substr(0, name.find('.'))));
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == device) return true;
    // "com" or "lpt" alone is no device. The number is one ASCII digit or a superscript one, two
    // or three, each of which takes two bytes in UTF-8.
    if (stem.size() < 4 || !(stem.starts_with("com") || stem.starts_with("lpt"))) return false;
    const std::string_view number = std::string_view(stem).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00b9" || number == "\u00b2" ||
           number == "\u00b3";
}

}  // namespace

bool is_portable_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.ends_with('.') || name.ends_with(' ')) return false;
    // Bytes at 0x80 and above are allowed, so UTF-8 names pass.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    return !is_device_name(name);
}

std::string refused_entry_text(std::string_view entry) {
    // The entry is made valid text by `utf8_lossy`, then quoted and escaped by the JSON dump.
    return fmt::format("nom d'entrée refusé dans l'archive : {}", Json(utf8_lossy(entry)).dump());
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    // The error_code overload never throws; a failure gives false.
    return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_special_file(const fs::file_status& status) {
    // A status of "not found" is not counted as existing, so a broken link is no special file.
    return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

void remove_tree(const fs::path& folder) { (void)platform::remove_tree(folder); }

std::string disk_full_or(const fs::path& folder, std::string error) {
    // Below these, a write that failed has met the end of the disk.
    constexpr std::uint64_t kNearlyFull = 1u << 20;
    constexpr std::uint64_t kNearlyNoEntries = 16;
    // A folder not made yet is on the volume of the nearest one above.
    const fs::path volume = platform::volume_root(folder);
    std::error_code ec;
    // When the space or the free entries cannot be read, that test is skipped and `error` is
    // returned unchanged.
    const fs::space_info space = fs::space(volume, ec);
    if (!ec && space.available < kNearlyFull) return fmt::format("disque plein : {}", platform::path_text(folder));
    if (const auto entries = platform::free_file_entries(volume); entries && *entries < kNearlyNoEntries)
        return fmt::format("disque plein (plus aucune entrée de fichier libre) : {}", platform::path_text(folder));
    return error;
}

std::function<std::string(std::string)> as_disk_full_or(const fs::path& folder) {
    // The paths are captured by value, so the function may outlive its arguments.
    return [folder](std::string error) { return disk_full_or(folder, std::move(error)); };
}

std::function<std::string(std::string)> as_disk_full_or(const fs::path& folder, const fs::path& written) {
    return [folder, written](std::string error) {
        return disk_full_or(folder, platform::path_text(written) + " : " + error);
    };
}

Result<std::string> hash_file_sha256(const fs::path& file) { return FileHasher().hash(file); }

std::uint64_t count_files_in_dir(const fs::path& folder) {
    std::uint64_t count = 0;
    // A folder that cannot be listed gives an empty list, so the count is 0.
    for (const fs::path& entry : platform::read_folder(folder).value_or(std::vector<fs::path>{}))
        if (is_regular(entry)) ++count;
    return count;
}

namespace {

template <typename Keep>
std::vector<fs::path> list_folder(const fs::path& folder, Keep keep) {
    std::vector<fs::path> out;
    for (fs::path& entry : platform::read_folder(folder).value_or(std::vector<fs::path>{}))
        if (keep(entry)) out.push_back(std::move(entry));
    return out;
}

// Walks one folder. `visited` holds every folder met so far in the whole walk:
// a folder reached again through a directory link is not walked twice.
Result<void> walk_folder(const fs::path& folder, const TreeVisitor& visit, std::set<platform::FileId>& visited) {
    auto entries = platform::read_folder(folder);
    if (!entries) return std::unexpected(fmt::format("{} : {}", platform::path_text(folder), entries.error()));
    for (const fs::path& full : *entries) {
        std::error_code e;
        // `fs::status` follows links. A link to nothing gets "not found", which is neither a
        // folder nor special, so it goes to `visit.file`.
        const auto status = fs::status(full, e);
        if (fs::is_directory(status)) {
            // An empty `enter` lets every folder in. It is asked before the id test, so it may see
            // a folder that is then not walked.
            if (visit.enter && !visit.enter(full)) continue;
            auto id = platform::file_id(full);
            // A folder whose id cannot be read is always walked.
            if (id && !visited.insert(*id).second) continue;
            QRO_TRY(walk_folder(full, visit, visited));
        } else if (!is_special_file(status)) {
            QRO_TRY(visit.file(full));
        }
    }
    return {};
}

}  // namespace

std::vector<fs::path> list_sql_scripts(const fs::path& folder) {
    return list_folder(folder, [](const fs::path& p) { return p.extension() == ".sql"; });
}

std::vector<fs::path> list_regular_files(const fs::path& folder) {
    return list_folder(folder, [](const fs::path& p) { return is_regular(p); });
}

Result<void> walk_tree(const fs::path& root, const TreeVisitor& visit) {
    std::set<platform::FileId> visited;
    // The root's id is recorded, so a link back to the root is not walked again.
    if (auto id = platform::file_id(root)) visited.insert(*id);
    return walk_folder(root, visit, visited);
}

Result<void> collect_tree_files(const fs::path& folder, const fs::path& root, const std::vector<std::string>& skip,
                                std::vector<fs::path>& out) {
    const auto skipped = [&](const fs::path& sub) {
        const fs::path relative = sub.lexically_relative(root);
        // Only direct children of `root` are compared with `skip`, by exact text: with skip
        // {"logs"}, root/logs is left out but root/a/logs is walked.
        return std::distance(relative.begin(), relative.end()) == 1 &&
               std::find(skip.begin(), skip.end(), platform::path_text(relative)) != skip.end();
    };
    return walk_tree(folder, {.enter = [&](const fs::path& sub) { return !skipped(sub); },
                              .file = [&](const fs::path& file) -> Result<void> {
                                  // Paths are made relative to `root`, which may lie above
                                  // `folder`.
                                  out.push_back(file.lexically_relative(root));
                                  return {};
                              }});
}

Result<void> copy_tree(const fs::path& source, const fs::path& destination, const std::vector<std::string>& skip,
                       const CopyProgress& progress) {
    std::vector<fs::path> files;
    // Every file is gathered before any copy, so `total` is known from the start, and a walk error
    // stops before anything is written.
    if (auto r = collect_tree_files(source, source, skip, files); !r) return r;
    const std::uint64_t total = files.size();
    std::uint64_t done = 0;
    for (const auto& relative : files) {
        fs::path target = destination / relative;
        if (target.has_parent_path()) {
            QRO_TRY(platform::create_folders(target.parent_path()), platform::path_text(target.parent_path()));
        }
        // A target that exists is replaced; the error names the relative path.
        QRO_TRY(platform::copy_file_replacing(source / relative, target), platform::path_text(relative));
        ++done;
        // Progress comes after each file, with `done` going from 1 to `total`; an empty source
        // makes no call.
        if (progress) progress(done, total);
    }
    return {};
}

}  // namespace qro::util
