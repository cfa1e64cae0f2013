#include "support/ports_lock.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace qro::test {

PortsLock::PortsLock() {
    // Tests of the fast tier bind no fixed port (tests/CMakeLists.txt).
    if (const char* tier = std::getenv("QRO_TEST_TIER"); tier && std::string_view(tier) == "fast") {
        ADD_FAILURE() << "a test of the fast tier took the fixed ports; its file belongs to the ports tier";
        return;
    }
    // A test run in a network namespace of its own (tests/support/netns_run) has
    // ports no other run can take.
    if (const char* own = std::getenv("QRO_OWN_NETNS"); own && std::string_view(own) == "1") return;
#ifdef _WIN32
    HANDLE file = ::CreateFileW((std::filesystem::temp_directory_path() / "qro-local-ports.lock").c_str(),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, 0, nullptr);
    OVERLAPPED whole{};
    if (file != INVALID_HANDLE_VALUE && ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
        handle_ = reinterpret_cast<std::intptr_t>(file);
    else if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
#else
    const int fd = ::open("/tmp/qro-local-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    handle_ = fd;
#endif
}

PortsLock::~PortsLock() {
    // Closing releases the lock.
#ifdef _WIN32
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
#endif
}

}  // namespace qro::test
