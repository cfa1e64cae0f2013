#pragma once
// Packing files into MPQ sectors on several workers: each file becomes its
// sector offset table followed by its 4096-byte sectors, each compressed with
// zlib at level 6 (or stored when that is not smaller). The bytes written do
// not depend on the number of workers.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "shared/result.h"

namespace qro::mpq {

inline constexpr std::uint32_t kMpqSectorSize = 4096;
// Level 9 costs more than twice the time of 6 for an archive a tenth of a percent smaller.
inline constexpr int kMpqSectorLevel = 6;

// One file to pack: read from `path`, or `bytes` when the path is empty.
struct PackSource {
    std::filesystem::path path;
    std::string bytes;
};

// Where a packed file landed in the archive.
struct PackedBlock {
    std::uint32_t position = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
};

// Writes the packed files one after the other, starting at `position` (the
// stream's place, counted from the archive's start), and says where each
// landed. Memory stays within a few sectors per worker whatever the files'
// sizes: a file's offset table is written last, over the room kept for it.
Result<std::vector<PackedBlock>> write_packed_files(std::ostream& out, std::uint64_t position,
                                                    const std::vector<PackSource>& sources, unsigned workers);

}  // namespace qro::mpq
