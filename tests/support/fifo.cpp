#include "support/fifo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

// The call on a thread; `release` is run until it has ended.
bool ends_by_itself(const std::function<void()>& call, std::chrono::milliseconds patience,
                    const std::function<void()>& release) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    const bool by_itself = wait_until([&] { return done.load(); }, patience);
    while (!done) {
        release();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    return by_itself;
}

}  // namespace

#ifdef _WIN32
NamedPipe::NamedPipe(std::string_view name) {
    static std::atomic<int> count{0};
    path_ = L"\\\\.\\pipe\\qro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count) +
            L"-" + fs::path(name).native();
    server_ =
        ::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (server_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
}

NamedPipe::~NamedPipe() { ::CloseHandle(server_); }

void NamedPipe::release() {
    // A client that connected gets the end of the stream; a writer a full read.
    ::DisconnectNamedPipe(server_);
}

bool ends_without_blocking(NamedPipe& pipe, const std::function<void()>& call, std::chrono::milliseconds patience) {
    return ends_by_itself(call, patience, [&] { pipe.release(); });
}
#else
void make_fifo(const fs::path& fifo) {
    if (fifo.has_parent_path()) fs::create_directories(fifo.parent_path());
    if (::mkfifo(fifo.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + fifo.string() + " : " + std::strerror(errno));
}

bool ends_without_blocking(const fs::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds patience) {
    return ends_by_itself(call, patience, [&] {
        // A reader waiting in open() gets a writer, then the end of the stream; a writer
        // waiting in open() gets a reader that goes at once.
        for (int mode : {O_WRONLY, O_RDONLY}) {
            int fd = ::open(fifo.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
}
#endif

}  // namespace qro::test
