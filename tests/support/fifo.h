#pragma once
// Named pipes for the tests that check that no input blocks on a special file.

#include <chrono>
#include <filesystem>
#include <functional>

namespace qro::test {

// Makes a named pipe at the path, creating missing parent folders.
void make_fifo(const std::filesystem::path& fifo);

// Runs the call on another thread and tells whether it ended within `patience`
// by itself. When it has not, the pipe is opened for writing and for reading and
// closed again until it does, which releases a reader or writer stuck on the pipe,
// so that a failing test still ends.
bool ends_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace qro::test
