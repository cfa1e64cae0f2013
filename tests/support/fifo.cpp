#include "support/fifo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace qro::test {

void make_fifo(const fs::path& fifo) {
    if (fifo.has_parent_path()) fs::create_directories(fifo.parent_path());
    if (::mkfifo(fifo.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + fifo.string() + " : " + std::strerror(errno));
}

bool ends_without_blocking(const fs::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds patience) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    const bool by_itself = wait_until([&] { return done.load(); }, patience);
    while (!done) {
        // A reader waiting in open() gets a writer, then the end of the stream; a writer
        // waiting in open() gets a reader that goes at once.
        for (int mode : {O_WRONLY, O_RDONLY}) {
            int fd = ::open(fifo.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    return by_itself;
}

}  // namespace qro::test
