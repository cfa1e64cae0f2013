#pragma once
// The thread rules written in code. A record that one thread alone may use
// (the orchestrator's state, the explorer worker's, the window's application
// object) holds a ThreadCheck bound to that thread, and its functions call
// check() first: a call from any other thread ends the program, naming the
// function. On in every build: the check is one thread-id comparison.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <thread>

namespace qro::shared {

// The threads with rules of their own, named as the threads are.
enum class ThreadRole : std::uint8_t { Window, Orchestrator, Explorer };

constexpr std::string_view thread_role_name(ThreadRole role) {
    switch (role) {
    case ThreadRole::Window: return "fenêtre";
    case ThreadRole::Orchestrator: return "orchestrateur";
    case ThreadRole::Explorer: return "explorateur";
    }
    return "";
}

class ThreadCheck {
public:
    // Bound to the calling thread.
    explicit ThreadCheck(ThreadRole role) : role_(role), owner_(std::this_thread::get_id()) {}

    // Bound to the calling thread from now on: for a record built on one thread
    // and handed to the thread that plays its role.
    void bind_here() { owner_ = std::this_thread::get_id(); }

    void check(std::source_location where = std::source_location::current()) const {
        if (std::this_thread::get_id() == owner_) return;
        const std::string_view name = thread_role_name(role_);
        std::fprintf(stderr, "%s:%u %s : appelé hors du thread %.*s\n", where.file_name(),
                     static_cast<unsigned>(where.line()), where.function_name(), static_cast<int>(name.size()),
                     name.data());
        std::abort();
    }

private:
    ThreadRole role_;
    std::thread::id owner_;
};

}  // namespace qro::shared
