#include "repair/files_manifest.h"

#include "util/files.h"
#include "util/json.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::repair {
namespace {

const util::Json* member(const util::Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const util::Json& object, const char* key) {
    const util::Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<FileEntry> parse_entry(const util::Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto path = string_member(value, "path");
    auto sha256 = string_member(value, "sha256");
    const util::Json* size = member(value, "size");
    // Negative and fractional sizes are refused along with every other type.
    if (!path || !sha256 || !size || !size->is_number_unsigned()) return std::nullopt;
    return FileEntry{std::move(*path), size->get<std::uint64_t>(), std::move(*sha256)};
}

// An entry's path relative to the root ("/" and "\\" both separate), or nothing
// when it would lead outside the root.
std::optional<fs::path> managed_path(std::string_view entry_path) {
    std::string relative(entry_path);
    for (char& c : relative)
        if (c == '\\') c = '/';
    return util::path_inside(fs::path(relative));
}

}  // namespace

fs::path files_manifest_path(const fs::path& root) { return root / "Build" / "files-manifest.json"; }

std::optional<FilesManifest> load_files_manifest(const fs::path& root) {
    auto text = util::read_whole_file(files_manifest_path(root));
    if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
    auto json = util::parse_json_strict(util::skip_byte_order_marks(*text));
    if (!json || !json->is_object()) return std::nullopt;
    FilesManifest manifest;
    auto generated = string_member(*json, "generated");
    const util::Json* files = member(*json, "files");
    if (!generated || !files || !files->is_array()) return std::nullopt;
    manifest.generated = std::move(*generated);
    for (const auto& value : *files) {
        auto entry = parse_entry(value);
        if (!entry) return std::nullopt;
        manifest.files.push_back(std::move(*entry));
    }
    return manifest;
}

FileCheckResult verify_files_manifest(const fs::path& root, const FilesManifest& manifest,
                                      const CountProgress& progress) {
    FileCheckResult result;
    const std::uint64_t total = manifest.files.size();
    std::uint64_t done = 0;
    for (const auto& entry : manifest.files) {
        ++done;
        if (progress) progress(done, total);
        auto relative = managed_path(entry.path);
        // A path that leaves the installation names no managed file: it is never looked at.
        if (!relative) {
            result.missing.push_back(entry.path);
            continue;
        }
        const fs::path file = root / *relative;
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (ec || !fs::exists(status)) {
            result.missing.push_back(entry.path);
            continue;
        }
        // A folder or a special file has no content to compare: it is never opened.
        if (!fs::is_regular_file(status)) {
            result.altered.push_back(entry.path);
            continue;
        }
        const std::uint64_t size = fs::file_size(file, ec);
        if (ec || size != entry.size) {
            result.altered.push_back(entry.path);
            continue;
        }
        auto digest = util::hash_file_sha256(file);
        if (!digest || *digest != entry.sha256) result.altered.push_back(entry.path);
    }
    return result;
}

}  // namespace qro::repair
