#pragma once
// File helpers shared by several modules: readable sizes, digests, counts,
// folder listings and the tree copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qro::util {

// The whole file; a folder gives the system's text for one. The error is the system's text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file);

// "512 Ko", "1.2 Mo", "5.00 Go".
std::string format_size(std::uint64_t bytes);

// 64 lowercase hexadecimal digits; the file is streamed through one 1 MiB buffer.
std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& file);

// Regular files (links followed) directly in the folder; 0 when it cannot be listed.
std::uint64_t count_files_in_dir(const std::filesystem::path& folder);

// Files of the folder whose extension is exactly "sql", in listing order.
std::vector<std::filesystem::path> list_sql_scripts(const std::filesystem::path& folder);
// Regular files (links followed) of the folder, in listing order.
std::vector<std::filesystem::path> list_regular_files(const std::filesystem::path& folder);

// Removes a folder with everything in it; failures are ignored.
void remove_tree(const std::filesystem::path& folder);

// Removes the folder it holds when destroyed: work folders that must not outlive
// the call, however it ends.
class TreeRemovedOnExit {
public:
    TreeRemovedOnExit() = default;
    explicit TreeRemovedOnExit(std::filesystem::path folder) : folder_(std::move(folder)) {}
    TreeRemovedOnExit(const TreeRemovedOnExit&) = delete;
    TreeRemovedOnExit& operator=(const TreeRemovedOnExit&) = delete;
    ~TreeRemovedOnExit() {
        if (!folder_.empty()) remove_tree(folder_);
    }
    void hold(std::filesystem::path folder) { folder_ = std::move(folder); }

private:
    std::filesystem::path folder_;
};

using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies every file of `source` to `destination`, leaving out the top-level
// folders named in `skip`; copied files are made writable. A directory link that
// leads back to a folder being walked is not followed again.
std::expected<void, std::string> copy_tree(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           const std::vector<std::string>& skip,
                                           const CopyProgress& progress);

// Appends the paths, relative to `root`, of the files under `folder`, depth first.
std::expected<void, std::string> collect_tree_files(const std::filesystem::path& folder,
                                                    const std::filesystem::path& root,
                                                    const std::vector<std::string>& skip,
                                                    std::vector<std::filesystem::path>& out);

}  // namespace qro::util
