#pragma once
// The version resource of a Windows program image, read from the file itself
// (no system call for it here; on Windows the system's reader is used). Every offset and size comes from the
// file and is checked against it: a damaged image gives nothing, never a crash.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qro::client {

// The bytes of the image's VS_VERSIONINFO block (resource type 16, name 1, its
// first language), or nothing when the image has none or cannot be read.
std::optional<std::vector<std::uint8_t>> read_version_resource(const std::filesystem::path& image);

struct VersionValue {
    std::span<const std::uint8_t> bytes;
    // In bytes for a binary value, in UTF-16 units for a text value.
    std::uint32_t length = 0;
    bool text = false;
};

// Looks up a sub-block of a VS_VERSIONINFO block, such as "\" for the fixed
// file information or "\VarFileInfo\Translation". Keys match regardless of
// letter case.
std::optional<VersionValue> query_version_value(std::span<const std::uint8_t> block, std::string_view sub_block);

using FileVersion = std::array<std::uint16_t, 4>;

// The "FileVersion" string of the first translation when it holds four numbers,
// else the fixed file information.
std::optional<FileVersion> file_version_of(std::span<const std::uint8_t> block);
// The same rules over another reader's look-ups (the system's, on Windows).
using VersionQuery = std::function<std::optional<VersionValue>(std::string_view sub_block)>;
std::optional<FileVersion> file_version_from(const VersionQuery& query);

// The file version of a program image: through the system's reader where there
// is one, else from the image's own bytes.
std::optional<FileVersion> read_file_version(const std::filesystem::path& image);

}  // namespace qro::client
