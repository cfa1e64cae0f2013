// Runs a test program in a network namespace of its own, its loopback up, so that
// tests binding the fixed ports (3317, 3726, 8087) run side by side: each has
// ports no other can take. Where the system refuses a namespace (no privilege),
// the program runs as it is and the fixtures' machine-wide lock keeps the tests
// apart (tests/support/ports_lock.h).
//
//     qro_netns_run <program> [arguments…]

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool bring_loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qro_netns_run <program> [arguments…]\n");
        return 2;
    }
    if (::unshare(CLONE_NEWNET) == 0) {
        if (!bring_loopback_up()) {
            std::fprintf(stderr, "qro_netns_run: loopback of the new namespace: %s\n", std::strerror(errno));
            return 2;
        }
        ::setenv("QRO_OWN_NETNS", "1", 1);
    } else {
        ::unsetenv("QRO_OWN_NETNS");
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "qro_netns_run: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
