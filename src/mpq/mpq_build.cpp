#include "mpq/mpq_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "mpq/mpq_writer.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::mpq {
namespace {

std::string name_text(const fs::path& p) { return platform::path_text(p.filename()); }

bool is_visible_entry(const std::string& name) { return name.empty() || name[0] != '.'; }

bool is_skipped_name(const std::string& name) {
    const std::string folded = util::to_lower_ascii(name);
    std::string_view n = folded;
    if (n.starts_with("(") && n.ends_with(")")) return true;
    for (std::string_view prefix : {".git", "readme", "license"})
        if (n.starts_with(prefix)) return true;
    for (std::string_view whole : {".patchignore", "desktop.ini", "thumbs.db"})
        if (n == whole) return true;
    return false;
}

struct Walk {
    fs::path base;
    std::vector<MpqInputFile>& list;
    std::uint64_t count = 0;             // every file found, also those beyond what the list keeps
    std::set<platform::FileId> visited;  // every folder walked, so that links lead nowhere twice
};

// Beyond what an archive can hold, files are only counted.
Result<void> collect_mpq_inputs(const fs::path& folder, Walk& walk) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::unexpected(fmt::format("{} : {}", platform::path_text(folder), ec.message()));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        const fs::path& full = it->path();
        const std::string name = name_text(full);
        std::error_code e;
        const auto status = fs::status(full, e);
        if (fs::is_directory(status)) {
            if (!is_visible_entry(name)) continue;
            auto id = platform::file_id(full);
            if (id && !walk.visited.insert(*id).second) continue;
            if (auto r = collect_mpq_inputs(full, walk); !r) return r;
            continue;
        }
        if (util::is_special_file(status) || is_skipped_name(name)) continue;
        if (++walk.count > kMpqMaxFiles) continue;
        // The name in the archive is the file's own: one that no text carries
        // exactly is refused rather than stored under another.
        const fs::path relative = full.lexically_relative(walk.base);
        std::string archive_name;
        for (const auto& part : relative) {
            if (!archive_name.empty()) archive_name += '\\';
            archive_name += platform::path_text(part);
        }
        if (!platform::exact_path_text(relative))
            return std::unexpected(fmt::format("{} : nom de fichier illisible (caractère invalide)", archive_name));
        walk.list.push_back(MpqInputFile{full, std::move(archive_name)});
    }
    if (ec) return std::unexpected(ec.message());
    return {};
}

// The source folder, or the one visible folder it holds.
fs::path base_folder(const fs::path& source) {
    std::vector<fs::path> visible;
    std::error_code ec;
    fs::directory_iterator it(source, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (is_visible_entry(name_text(it->path()))) visible.push_back(it->path());
    std::error_code e;
    if (!ec && visible.size() == 1 && fs::is_directory(visible[0], e)) return visible[0];
    return source;
}

}  // namespace

Result<std::uint64_t> build_mpq_from_folder(const fs::path& source, const fs::path& target,
                                            const MpqProgress& progress) {
    const fs::path base = base_folder(source);
    std::vector<MpqInputFile> inputs;
    Walk walk{base, inputs, 0, {}};
    if (auto id = platform::file_id(base)) walk.visited.insert(*id);
    QRO_TRY(collect_mpq_inputs(base, walk));

    const std::uint64_t count = walk.count;
    if (count == 0) return std::unexpected(std::string("dossier vide"));
    if (count > kMpqMaxFiles)
        return std::unexpected(
            fmt::format("{} fichiers : au-delà de la capacité d'une archive MPQ V1 (65 536)", count));

    MpqWriter writer;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (progress) progress(i + 1, count);
        add_mpq_file(writer, inputs[i].path, inputs[i].archive_name);
    }

    // The previous archive stays until the new one is complete and takes its place.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec)))
        return std::unexpected(fmt::format("{} : {}", platform::path_text(target),
                                           std::make_error_code(std::errc::is_a_directory).message()));
    if (auto w = write_mpq_archive(writer, target); !w)
        return std::unexpected(fmt::format("construction MPQ : {}", w.error()));
    return count;
}

}  // namespace qro::mpq
