#include "platform/file_lock.h"

#include <windows.h>

#include "platform/win32/regular_file.h"
#include "platform/win32/text.h"

namespace qro::platform {

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path& file) {
    // Reading and writing shared: a program reading the file (an antivirus) must
    // not pass for a second holder; the byte lock alone tells. Deleting is not:
    // where the system deletes at once (POSIX semantics on recent NTFS), a second
    // launcher would make a new file of that name and lock that one.
    auto opened = win32::open_regular_file(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
    QRO_TRY(opened);
    OVERLAPPED at{};
    if (::LockFileEx(opened->get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(opened->release())));
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
    return std::unexpected(win32::error_text(error));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the handle releases its lock.
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

}  // namespace qro::platform
