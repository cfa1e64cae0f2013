#pragma once
// Small Windows program images with a version resource, built byte by byte so
// that tests can also damage them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qro::test {

// One block of a VS_VERSIONINFO tree: key, value and children.
struct VersionBlock {
    std::string key;  // ASCII
    bool text = false;
    std::string value;  // raw bytes (UTF-16LE for a text value)
    // The length field as written; by default the value's bytes, or its UTF-16 units for text.
    std::optional<std::uint16_t> value_length;
    std::vector<VersionBlock> children;
};

// Serialises a block the way resource compilers do (little endian, keys in
// UTF-16 with their terminator, value and children aligned to four bytes).
std::string encode_version_block(const VersionBlock& block);

// ASCII as UTF-16LE, with a terminating zero unit when asked.
std::string utf16le(std::string_view ascii, bool terminated);

struct VersionInfoLayout {
    std::array<std::uint16_t, 4> fixed_version{2, 4, 3, 8606};
    std::uint32_t file_os = 4;
    std::uint32_t file_type = 1;
    std::uint16_t language = 0x040c;
    std::uint16_t code_page = 0x04b0;
    std::string table_key;  // the string table's key; empty: language and code page in hexadecimal
    std::optional<std::string> file_version = "2, 4, 3, 8606";  // nullopt: no such string
    bool with_translation = true;
    std::optional<std::string> translation_bytes;  // replaces the translation value's bytes
};

// The VS_VERSIONINFO tree of a usual program.
VersionBlock make_version_info(const VersionInfoLayout& layout);

struct PeImage {
    std::string bytes;
    std::size_t resource_section = 0;  // file offset of the resource section
    std::size_t version_data = 0;      // file offset of the version resource's bytes
};

// A 32-bit image (or a 64-bit one) with one resource section that holds the
// version resource, or no resource at all.
PeImage make_pe_image(const std::optional<std::string>& version_resource, bool pe32_plus = false);

}  // namespace qro::test
