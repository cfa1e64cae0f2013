#pragma once
// Tests that bind the fixed local ports (3317, 3726, 8087) hold this lock for
// their whole run. CTest's RESOURCE_LOCK serialises them within one run; the
// file lock also keeps apart runs from several build folders on one machine.
// A process in a network namespace of its own (QRO_OWN_NETNS=1) takes no lock.

#include <cstdint>

namespace qro::test {

class PortsLock {
public:
    PortsLock();  // blocks until the lock is free
    ~PortsLock();
    PortsLock(const PortsLock&) = delete;
    PortsLock& operator=(const PortsLock&) = delete;

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a handle on Windows
};

}  // namespace qro::test
