#pragma once
// File operations whose behaviour differs between systems.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qro::platform {

// Copies a regular file, replacing the target. The error is the system's text.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Makes the file writable by its owner (clears the read-only state).
std::expected<void, std::string> clear_readonly(const std::filesystem::path& file);

// Whether the file cannot be written by its owner (the read-only state).
std::optional<bool> is_readonly(const std::filesystem::path& file);

// Identity of a file or folder, links followed; equal for two paths to the same object.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// The root of the volume that holds the path: the mount point of its file system
// here, its drive or share on Windows. A path that does not exist yet counts as
// the nearest existing folder above it.
std::filesystem::path volume_root(const std::filesystem::path& path);

enum class FileAccess { Default, OwnerOnly };

// Replaces `target` as a whole: the bytes go to a temporary file in the same
// folder, are flushed, and the temporary file is renamed over the target. A
// failure at any point leaves the previous file as it was. The error is the
// system's text.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      FileAccess access = FileAccess::Default);

}  // namespace qro::platform
