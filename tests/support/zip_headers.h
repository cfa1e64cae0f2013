#pragma once
// Reads the raw headers of a ZIP archive, to check what a writer recorded
// (dates, methods, permissions, ZIP64 fields) independently of any ZIP library.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qro::test {

struct ZipHeaders {
    std::string name;
    // Central directory.
    std::uint16_t made_by = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t flags = 0;
    std::uint32_t external_attributes = 0;
    // Local header.
    std::uint16_t local_version_needed = 0;
    std::uint16_t local_method = 0;
    std::uint16_t local_dos_time = 0;
    std::uint16_t local_dos_date = 0;
    bool local_zip64_sizes = false;  // a ZIP64 extra field holding both sizes
};

// The entries in central-directory order; throws when the archive is not readable.
std::vector<ZipHeaders> read_zip_headers(const std::filesystem::path& archive);

}  // namespace qro::test
