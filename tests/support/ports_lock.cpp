#include "support/ports_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    fd_ = ::open("/tmp/qro-local-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

PortsLock::~PortsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace qro::test
