#include "repair/files_manifest.h"

#include <algorithm>

#include "platform/utf8.h"
#include "util/files.h"
#include "util/json.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/workers.h"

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
    return util::path_inside(platform::utf8_path(relative));
}

enum class Verdict { Conform, Missing, Altered, NeedsDigest };

// What the entry's metadata says; NeedsDigest when only the content can tell,
// `file` then being the file to read.
Verdict judge_by_metadata(const fs::path& root, const FileEntry& entry, fs::path& file) {
    auto relative = managed_path(entry.path);
    // A path that leaves the installation names no managed file: it is never looked at.
    if (!relative) return Verdict::Missing;
    file = root / *relative;
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return Verdict::Missing;
    // A folder or a special file has no content to compare: it is never opened.
    if (!fs::is_regular_file(status)) return Verdict::Altered;
    const std::uint64_t size = fs::file_size(file, ec);
    // A file of the wrong size is never read.
    if (ec || size != entry.size) return Verdict::Altered;
    return Verdict::NeedsDigest;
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
    const std::size_t total = manifest.files.size();
    if (total == 0) return {};
    util::WorkerPool pool(util::default_worker_count());

    // The metadata first, in runs of entries on the workers: it is cheap, and it
    // tells which files need their content read and how large they are.
    constexpr std::size_t kRun = 256;
    std::vector<Verdict> verdicts(total);
    std::vector<fs::path> files(total);
    {
        util::Jobs<bool> runs(pool);
        for (std::size_t from = 0; from < total; from += kRun)
            runs.submit([&, from](unsigned) {
                for (std::size_t i = from; i < std::min(total, from + kRun); ++i)
                    verdicts[i] = judge_by_metadata(root, manifest.files[i], files[i]);
                return true;
            });
        for (std::size_t n = 0; n * kRun < total; ++n) runs.take(n);
    }
    std::vector<std::size_t> to_hash;
    for (std::size_t i = 0; i < total; ++i)
        if (verdicts[i] == Verdict::NeedsDigest) to_hash.push_back(i);
    // Largest first, so that the work ends on small files and every worker stays busy.
    std::stable_sort(to_hash.begin(), to_hash.end(),
                     [&](std::size_t a, std::size_t b) { return manifest.files[a].size > manifest.files[b].size; });

    std::vector<util::FileHasher> hashers(pool.size());  // one reused buffer per worker
    util::Jobs<bool> digests(pool);                      // true: the content is the one expected
    std::vector<std::size_t> job_of(total);
    for (std::size_t i : to_hash)
        job_of[i] = digests.submit([&, i](unsigned worker) {
            auto digest = hashers[worker].hash(files[i]);
            return digest && *digest == manifest.files[i].sha256;
        });

    FileCheckResult result;
    for (std::size_t i = 0; i < total; ++i) {
        if (progress) progress(i + 1, total);
        Verdict verdict = verdicts[i];
        if (verdict == Verdict::NeedsDigest) verdict = digests.take(job_of[i]) ? Verdict::Conform : Verdict::Altered;
        if (verdict == Verdict::Missing) result.missing.push_back(manifest.files[i].path);
        if (verdict == Verdict::Altered) result.altered.push_back(manifest.files[i].path);
    }
    return result;
}

}  // namespace qro::repair
