/*
 * Mounts a tmpfs or a read-only bind view for one test through mount(2), and fills a volume's free
 * space or its file entries. On Windows both constructors record EPERM's text as their error and
 * the fillers do nothing. Each mounting class keeps its mount point and an error string. Each
 * destructor detaches only what its constructor mounted, so a failed mount is never unmounted.
 */
#include "support/mounts.h"

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace qro::test {

#ifdef _WIN32
// No mounts on Windows: the tests needing one skip, as where mounts are refused.
TmpfsMount::TmpfsMount(fs::path at, std::uint64_t, std::optional<std::uint64_t>)
    : at_(std::move(at)), error_(std::strerror(EPERM)) {}
TmpfsMount::~TmpfsMount() = default;
bool TmpfsMount::make_read_only() { return false; }
ReadOnlyView::ReadOnlyView(const fs::path&, fs::path at) : at_(std::move(at)), error_(std::strerror(EPERM)) {}
ReadOnlyView::~ReadOnlyView() = default;
void fill_volume(const fs::path&, std::uint64_t) {}
void use_up_file_entries(const fs::path&) {}
#else
TmpfsMount::TmpfsMount(fs::path at, std::uint64_t bytes, std::optional<std::uint64_t> entries) : at_(std::move(at)) {
    fs::create_directories(at_);
    std::string options = fmt::format("size={}", bytes);
    // nr_inodes caps how many files and folders the tmpfs holds; with the default size and entries
    // 8 the options read "size=16777216,nr_inodes=8".
    if (entries) options += fmt::format(",nr_inodes={}", *entries);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH unmounts lazily, so files a test still holds open do not make the unmount fail.
    if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

bool TmpfsMount::make_read_only() {
    // Remounts the same tmpfs in place with the read-only flag; false when the system refuses,
    // with errno as it left it.
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void fill_volume(const fs::path& folder, std::uint64_t left) {
    std::FILE* filler = std::fopen((folder / "remplissage.bin").c_str(), "ab");
    if (!filler) return;
    const std::string block(4096, '\0');
    // Free space is checked again after every write; each pass writes at most 4096 bytes, trimmed
    // to the excess, e.g. 5000 available and left 1000 writes 4000 bytes, then checks again.
    for (std::uint64_t available; (available = fs::space(folder).available) > left;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), available - left));
        // The flush hands the bytes to the file system before the next space query; a short write
        // or failed flush (volume full) ends the loop.
        if (std::fwrite(block.data(), 1, n, filler) != n || std::fflush(filler) != 0) break;
    }
    std::fclose(filler);
}

void use_up_file_entries(const fs::path& folder) {
    // No upper bound: the loop ends only when fopen fails, such as when entries run out, and the
    // files made stay in place.
    for (int n = 0;; ++n) {
        std::FILE* file = std::fopen((folder / fmt::format("entree-{}", n)).c_str(), "wb");
        if (!file) return;
        std::fclose(file);
    }
}

ReadOnlyView::ReadOnlyView(const fs::path& source, fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount(source.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Set before the read-only remount, so the destructor detaches the bind even when that remount
    // fails and error_ holds its text.
    mounted_ = true;
    // A bind mount takes the read-only flag only when remounted.
    if (::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        error_ = std::strerror(errno);
}

ReadOnlyView::~ReadOnlyView() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}
#endif

}  // namespace qro::test
