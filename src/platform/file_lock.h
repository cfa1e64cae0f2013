#pragma once
// An exclusive lock on a file that the system releases when its holder ends,
// however it ends (a crash, a kill, a power loss): a live holder is told from
// a dead one without any note to clean up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "shared/result.h"

namespace qro::platform {

class FileLock {
public:
    // Opens the file, created when missing (anything but a regular file is
    // refused), and locks it without waiting. None when it is held already, by
    // another process or by another lock of this one. The error is the system's
    // text. The lock is never handed to a child process.
    static Result<std::optional<FileLock>> try_lock(const std::filesystem::path& file);

    FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the lock.
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a descriptor, or a handle on Windows
};

}  // namespace qro::platform
