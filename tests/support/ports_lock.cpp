#include "support/ports_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qro::test {

PortsLock::PortsLock() {
    fd_ = ::open("/tmp/qro-local-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

PortsLock::~PortsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace qro::test
