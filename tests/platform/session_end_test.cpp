// The system asking the program to end (a logout, a shutdown): SIGTERM and
// SIGHUP reach the program's own close instead of ending it at once.

#include "platform/session_end.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/scratch.h"

namespace qro::platform {
namespace {

using namespace std::chrono_literals;

constexpr int kClosed = 42;

// A program that watches the end of the session, its close being to end with
// kClosed once its child (started after the watch) has ended on the same signal.
pid_t watching_program(int ready_fd, int signal) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::atomic<bool> asked = false;
    if (!watch_session_end([&] { asked = true; })) ::_exit(1);
    SpawnRequest launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "exec sleep 60"};
    auto child = spawn(launch);
    if (!child) ::_exit(2);
    const char ready = 'r';
    if (::write(ready_fd, &ready, 1) != 1) ::_exit(3);
    if (!test::wait_until([&] { return asked.load(); }, 30s)) ::_exit(4);
    // Its children take the signals as they would without the launcher.
    ::kill(static_cast<pid_t>(child->id()), signal);
    auto end = child->wait_for(10s);
    ::_exit(end && *end == -signal ? kClosed : 5);
}

TEST(SessionEnd, TermAndHangUpRunTheProgramsCloseInsteadOfEndingIt) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t program = watching_program(ready[1], signal);
        ASSERT_GT(program, 0);
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(program, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kClosed);
    }
}

}  // namespace
}  // namespace qro::platform
