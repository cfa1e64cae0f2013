/*
 * Takes an exclusive, non-blocking advisory lock on a file, creating the file if needed. The lock
 * lasts as long as FileLock keeps the descriptor open, and closing it on move-assignment or
 * destruction releases the lock.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/posix/regular_file.h"
#include "platform/system.h"

namespace qro::platform {

Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path& file) {
    struct stat st {};
    // Close-on-exec: a child keeping the descriptor would keep the lock after we end.
    auto fd = open_regular_file(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644, st);
    QRO_TRY(fd, errno_text);
    // From here the lock owns the descriptor, so each failing return below closes it.
    FileLock lock(*fd);
    int result;
    do {
        result = ::flock(*fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return std::optional<FileLock>(std::move(lock));
    // Another descriptor holds the lock: the answer is an empty optional, not an error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return std::unexpected(errno_text(errno));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace qro::platform
