#pragma once
// Named pipes for the tests that check that no input blocks on a special file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace qro::test {

#ifdef _WIN32
// A named pipe (\\.\pipe\…) waiting for a client, whose server end this holds:
// Windows has no special files inside folders, so inputs that may name one are
// given this path instead.
class NamedPipe {
public:
    // The pipe's name ends with `name`.
    explicit NamedPipe(std::string_view name = "tuyau");
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Lets go a reader or a writer stuck on the pipe.
    void release();

private:
    std::filesystem::path path_;
    void* server_ = nullptr;
};

// Runs the call on another thread and tells whether it ended within `patience`
// by itself; when it has not, the pipe is released until it does.
bool ends_without_blocking(NamedPipe& pipe, const std::function<void()>& call,
                           std::chrono::milliseconds patience = std::chrono::seconds(3));
#else
// Makes a named pipe at the path, creating missing parent folders.
void make_fifo(const std::filesystem::path& fifo);

// Runs the call on another thread and tells whether it ended within `patience`
// by itself. When it has not, the pipe is opened for writing and for reading and
// closed again until it does, which releases a reader or writer stuck on the pipe,
// so that a failing test still ends.
bool ends_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds patience = std::chrono::seconds(3));
#endif

}  // namespace qro::test
