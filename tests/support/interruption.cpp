#include "support/interruption.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "platform/process.h"
#include "support/standin.h"

namespace qro::test {

#ifdef _WIN32
// The stand-in, started under a name it has no role for, ends at once.
std::string ended_process_tag() {
    // Only the program is set, with no arguments.
    platform::SpawnRequest launch;
    launch.program = standin_program();
    auto child = platform::spawn(launch);
    if (!child) throw std::runtime_error(child.error());
    const auto pid = child->id();
    (void)child->wait();
    // The pid is read before the wait, but the tag is made after the process has ended.
    return fmt::format("{}-0123456789ab", pid);
}
#else

void limit_file_size(std::uint64_t bytes) {
    // Ignored, so an oversized write fails with an error instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both set to bytes.
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

int run_in_child(const std::function<int()>& work, std::optional<std::uint64_t> file_size_limit) {
    const pid_t pid = ::fork();
    // -1000 lies outside both 0 to 255 and the negative signal numbers.
    if (pid < 0) return -1000;
    if (pid == 0) {
        if (file_size_limit) limit_file_size(*file_size_limit);
        ::_exit(work() & 0xff);
    }
    int status = 0;
    // Retried until waitpid succeeds, for example after an interrupted call.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool process_is_running(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the program's name, which may hold any character.
    const auto name_end = line.rfind(')');
    // In "12 (a) b) S …", rfind finds the last ')', and two characters on stands the state S; Z
    // marks a zombie.
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

std::string ended_process_tag() {
    const pid_t pid = ::fork();
    // The child ends at once, and the parent reaps it so no process remains under that pid.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return fmt::format("{}-0123456789ab", pid);
}

#endif

}  // namespace qro::test
