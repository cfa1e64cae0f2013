#pragma once
// The managed-files manifest (Build/files-manifest.json): each file's path, size
// and SHA-256, and the check of the installation against it.
// The check reads sizes first, then the SHA-256 of the files of the right size on
// the worker pool, largest first; its lists and progress keep manifest order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qro::repair {

struct FileEntry {
    std::string path;  // relative to the root, "/" or "\" between components
    std::uint64_t size = 0;
    std::string sha256;  // lowercase hexadecimal
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct FilesManifest {
    std::string generated;
    std::vector<FileEntry> files;
    friend bool operator==(const FilesManifest&, const FilesManifest&) = default;
};

struct FileCheckResult {
    std::vector<std::string> missing;
    std::vector<std::string> altered;
    friend bool operator==(const FileCheckResult&, const FileCheckResult&) = default;
};

std::filesystem::path files_manifest_path(const std::filesystem::path& root);

// Nothing when the file is absent, unreadable or not a valid manifest.
std::optional<FilesManifest> load_files_manifest(const std::filesystem::path& root);

using CountProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Called with (1, n) .. (n, n), each before its entry is examined; `progress` may
// be empty. A file of the wrong size is never read; only regular files inside the
// root are opened.
FileCheckResult verify_files_manifest(const std::filesystem::path& root, const FilesManifest& manifest,
                                      const CountProgress& progress);

}  // namespace qro::repair
