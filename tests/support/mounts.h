#pragma once
// File systems mounted for one test (CI runs as root): a small tmpfs, which a
// test can fill up as a full disk or turn read-only, and a read-only view of a
// folder, as a CD or a protected folder is. Unmounted (detached) when destroyed.
// Tests that need one skip where mounts are refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qro::test {

class TmpfsMount {
public:
    // With `entries`, the file system holds at most that many files and folders.
    explicit TmpfsMount(std::filesystem::path at, std::uint64_t bytes = 16u << 20,
                        std::optional<std::uint64_t> entries = std::nullopt);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when mounted; else the system's text (EPERM's where mounts are refused).
    const std::string& error() const { return error_; }
    bool make_read_only();

private:
    std::filesystem::path at_;
    std::string error_;
};

// Writes a filler file into the folder so that at most `left` bytes of its
// volume stay free: a full disk, or one about to be.
void fill_volume(const std::filesystem::path& folder, std::uint64_t left);

// Makes empty files in the folder until its volume can make no more: a disk
// out of file entries, with space left.
void use_up_file_entries(const std::filesystem::path& folder);

// `source` seen again, read-only, at `at` (created).
class ReadOnlyView {
public:
    ReadOnlyView(const std::filesystem::path& source, std::filesystem::path at);
    ~ReadOnlyView();
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;

    const std::string& error() const { return error_; }

private:
    std::filesystem::path at_;
    std::string error_;
    bool mounted_ = false;
};

}  // namespace qro::test
