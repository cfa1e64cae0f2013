/*
 * Builds an MPQ archive from a folder of loose files. base_folder first steps into the source's
 * lone visible sub-folder, if that is all it holds. collect_mpq_inputs walks the tree, skipping
 * hidden folders and listed names, and names each file by its relative path joined with
 * backslashes. It counts files past the archive limit without keeping them. build_mpq_from_folder
 * then refuses empty or oversized sets, feeds each file to an MpqWriter while reporting progress,
 * and writes the archive.
 */
#include "mpq/mpq_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "mpq/mpq_writer.h"
#include "platform/files.h"
#include "platform/system.h"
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
    // Names are compared lower-cased, so "README.md" and ".gitignore" match by prefix, and any
    // whole name in parentheses is left out.
    if (n.starts_with("(") && n.ends_with(")")) return true;
    for (std::string_view prefix : {".git", "readme", "license"})
        if (n.starts_with(prefix)) return true;
    for (std::string_view whole : {".patchignore", "desktop.ini", "thumbs.db"})
        if (n == whole) return true;
    return false;
}

// Beyond what an archive can hold, files are only counted.
Result<std::uint64_t> collect_mpq_inputs(const fs::path& base, std::vector<MpqInputFile>& list) {
    std::uint64_t count = 0;  // every file found, also those beyond what the list keeps
    const auto add = [&](const fs::path& full) -> Result<void> {
        // Skipped names are never counted. Because the count is incremented before the comparison,
        // the 65001st file raises the count but is not listed.
        if (is_skipped_name(name_text(full)) || ++count > kMpqMaxFiles) return {};
        // The name in the archive is the file's own: one that no text carries
        // exactly is refused rather than stored under another.
        const fs::path relative = full.lexically_relative(base);
        std::string archive_name;
        for (const auto& part : relative) {
            if (!archive_name.empty()) archive_name += '\\';
            archive_name += platform::path_text(part);
        }
        // The name is built first so that the refusal can show it.
        if (!platform::exact_path_text(relative))
            return std::unexpected(fmt::format("{} : nom de fichier illisible (caractère invalide)", archive_name));
        list.push_back(MpqInputFile{full, std::move(archive_name)});
        return {};
    };
    QRO_TRY(util::walk_tree(
        base, {.enter = [](const fs::path& folder) { return is_visible_entry(name_text(folder)); }, .file = add}));
    return count;
}

// The source folder, or the one visible folder it holds.
fs::path base_folder(const fs::path& source) {
    auto entries = platform::read_folder(source);
    if (!entries) return source;
    std::vector<fs::path> visible;
    for (fs::path& entry : *entries)
        if (is_visible_entry(name_text(entry))) visible.push_back(std::move(entry));
    std::error_code e;
    // A folder holding only "Data/" and ".hidden" yields Data. When the folder cannot be read, the
    // source is kept and the walk reports the failure.
    if (visible.size() == 1 && fs::is_directory(visible[0], e)) return visible[0];
    return source;
}

}  // namespace

Result<std::uint64_t> build_mpq_from_folder(const fs::path& source, const fs::path& target,
                                            const MpqProgress& progress) {
    const fs::path base = base_folder(source);
    std::vector<MpqInputFile> inputs;
    const auto collected = collect_mpq_inputs(base, inputs);
    QRO_TRY(collected);
    const std::uint64_t count = *collected;
    if (count == 0) return std::unexpected(std::string("dossier vide"));
    if (count > kMpqMaxFiles)
        return std::unexpected(
            fmt::format("{} fichiers : au-delà de la capacité d'une archive MPQ V1 (65 536)", count));

    MpqWriter writer;
    // Past the two checks, count equals the number of listed inputs, and progress receives the
    // 1-based index before each file.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (progress) progress(i + 1, count);
        add_mpq_file(writer, inputs[i].path, inputs[i].archive_name);
    }

    // The previous archive stays until the new one is complete and takes its place.
    std::error_code ec;
    // symlink_status looks at the target path itself, so only a real directory there is refused.
    if (fs::is_directory(fs::symlink_status(target, ec)))
        return std::unexpected(fmt::format("{} : {}", platform::path_text(target),
                                           platform::error_text(std::make_error_code(std::errc::is_a_directory))));
    QRO_TRY(write_mpq_archive(writer, target), "construction MPQ");
    return count;
}

}  // namespace qro::mpq
