#pragma once
// Building a client patch archive from a folder of loose files, and re-opening
// a finished archive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/result.h"

namespace qro::mpq {

// One file chosen for the archive.
struct MpqInputFile {
    std::filesystem::path path;
    std::string archive_name;  // relative to the base folder, "\" as separator
};

// What re-opening an archive reports.
struct MpqSummary {
    std::uint64_t files = 0;  // names the archive's listing yields
    std::uint64_t bytes = 0;  // archive file size, 0 when unknown
};

inline constexpr std::size_t kMpqMaxFiles = 65000;

using MpqProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Walks the folder (or its lone visible sub-folder), leaves out hidden folders and
// the skipped names (readme, licence, git files, "(…)" names, desktop.ini,
// thumbs.db, .patchignore), and writes the archive to `target`, replacing it only
// once the new archive is complete.
// Returns the number of files written.
Result<std::uint64_t> build_mpq_from_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                                            const MpqProgress& progress);

Result<MpqSummary> check_mpq_archive(const std::filesystem::path& archive);

}  // namespace qro::mpq
