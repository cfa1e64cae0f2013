#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/posix/regular_file.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "shared/result.h"

extern char** environ;

namespace qro::platform {
namespace {

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

std::int32_t decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -WTERMSIG(status);  // waitpid without WUNTRACED reports nothing else
}

// What one waitpid() said, without allocating; Running only with WNOHANG.
struct Poll {
    enum { Running, Ended, Failed } state;
    int value;  // the decoded exit code when Ended, errno when Failed
};

Poll poll_child(pid_t pid, int options = WNOHANG) noexcept {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return {Poll::Ended, decode_status(status)};
    if (r < 0) return {Poll::Failed, errno};
    return {Poll::Running, 0};
}

// An end or a failed wait is final; a running child leaves it unknown.
void record_outcome(std::optional<ExitStatus>& outcome, const Poll& p) {
    if (p.state == Poll::Ended) outcome = p.value;
    else if (p.state == Poll::Failed) outcome = std::unexpected(errno_text(p.value));
}

// Children released while still running, waiting to be reaped. A slot is taken
// (set to 0) before its child is polled, so no two threads poll one child and a
// reaped id is never polled again. Process-wide by nature: a child can only be
// reaped by the process that started it.
constexpr std::size_t kReleasedSlots = 256;
std::atomic<pid_t> released_children[kReleasedSlots];

void remember_released(pid_t pid) noexcept {
    for (auto& slot : released_children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
    // Every slot taken: this one stays a zombie until the launcher ends.
}

void reap_released_children() noexcept {
    for (auto& slot : released_children) {
        if (slot.load(std::memory_order_relaxed) == 0) continue;
        pid_t pid = slot.exchange(0);
        if (pid > 0 && poll_child(pid).state == Poll::Running) remember_released(pid);
    }
}

// A released child that still runs is waited for by a thread of its own, which
// holds nothing but its id: it is reaped when it ends (a game client lives for
// hours after a stop), not at the next start of a child. Without a thread it is
// left to the next start or release.
void reap_when_it_ends(pid_t pid) noexcept {
    try {
        std::thread([pid] {
            set_current_thread_name("attente-enfant");
            (void)poll_child(pid, 0);
        }).detach();
    } catch (...) {
        remember_released(pid);
    }
}

// A descriptor numbered 0, 1 or 2 (the launcher was started with that stream
// closed) moves above them: dup2() onto its own number would keep close-on-exec,
// and a later dup2() onto it would clobber it. Keeps errno on failure.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    errno = err;
    return moved;
}

// Opened before the fork, so the child only has to dup2 them.
struct ChildStream {
    int child_fd = -1;   // the descriptor the child gets
    int parent_fd = -1;  // our end of a pipe
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Result<ChildStream> open_stream(const StreamTarget& target, bool input) {
    ChildStream s;
    switch (target.mode) {
    case StreamMode::Null:
        s.child_fd = above_standard_streams(::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (s.child_fd < 0) return std::unexpected(errno_text(errno));
        return s;
    case StreamMode::File: {
        // Not blocking in open() on a pipe or device someone put there; only regular files.
        struct stat st {};
        auto opened = open_regular_file(target.file, (input ? O_RDONLY : O_WRONLY | O_CREAT) | O_CLOEXEC, 0644, st);
        int err = opened ? 0 : opened.error();
        if (!err) s.child_fd = above_standard_streams(*opened);
        if (!err && s.child_fd < 0) err = errno;
        if (!err && !input && ::ftruncate(s.child_fd, 0) != 0) err = errno;
        if (err) {
            close_fd(s.child_fd);
            return std::unexpected(target.file.string() + " : " + errno_text(err));
        }
        return s;
    }
    case StreamMode::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
        s.child_fd = above_standard_streams(input ? fds[0] : fds[1]);
        int err = errno;
        s.parent_fd = above_standard_streams(input ? fds[1] : fds[0]);
        if (s.child_fd < 0 || s.parent_fd < 0) {
            if (s.parent_fd < 0) err = errno;
            close_fd(s.child_fd);
            close_fd(s.parent_fd);
            return std::unexpected(errno_text(err));
        }
        return s;
    }
    }
    return std::unexpected(std::string("mode de flux inconnu"));
}

// Closes every descriptor from `first` on except `keep`.
void close_descriptors_from(int first, int keep, long max_fd) {
#ifdef SYS_close_range
    if (keep > first && ::syscall(SYS_close_range, first, keep - 1, 0) == 0 &&
        ::syscall(SYS_close_range, keep + 1, ~0U, 0) == 0)
        return;
#endif
    for (long fd = first; fd < max_fd; ++fd)
        if (fd != keep) ::close(static_cast<int>(fd));
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

void PipeEnd::close() {
    if (handle_ != -1) {
        ::close(fd_of(handle_));
        handle_ = -1;
    }
}

Result<std::size_t> PipeEnd::read(char* buffer, std::size_t size) {
    if (!is_open()) return std::unexpected(errno_text(EBADF));
    while (true) {
        ssize_t n = ::read(fd_of(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
}

Result<std::size_t> PipeEnd::read_ready(char* buffer, std::size_t size) {
    if (!is_open()) return std::unexpected(errno_text(EBADF));
    pollfd p{fd_of(handle_), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return std::unexpected(errno_text(errno));
    if (ready == 0) return 0;
    return read(buffer, size);  // bytes or the end are there: it returns at once
}

Result<void> PipeEnd::write_all(std::string_view data) {
    if (!is_open()) return std::unexpected(errno_text(EBADF));
    while (!data.empty()) {
        ssize_t n = ::write(fd_of(handle_), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

bool is_windows_image(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[2] = {};
    ssize_t n = ::read(fd, magic, 2);
    ::close(fd);
    return n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::optional<ExitStatus> Child::try_wait() {
    if (outcome_ || pid_ <= 0) return outcome_;
    record_outcome(outcome_, poll_child(static_cast<pid_t>(pid_)));
    return outcome_;
}

ExitStatus Child::wait() {
    if (outcome_) return *outcome_;
    if (pid_ <= 0) return std::unexpected(errno_text(ECHILD));
    record_outcome(outcome_, poll_child(static_cast<pid_t>(pid_), 0));
    return *outcome_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
    if (auto end = try_wait()) return end;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A process descriptor lets poll() wake exactly at the child's end.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
    auto step = std::chrono::milliseconds(1);
    while (true) {
        if (auto end = try_wait()) {
            if (pidfd >= 0) ::close(pidfd);
            return end;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(remaining.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(step, remaining));
            step = std::min(step * 2, std::chrono::milliseconds(20));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return std::nullopt;
}

bool Child::kill() {
    if (pid_ <= 0) return false;
    if (auto end = try_wait()) return end->has_value();
    return ::kill(static_cast<pid_t>(pid_), SIGKILL) == 0;
}

bool Child::ask_to_end() {
    if (pid_ <= 0 || try_wait()) return false;
    return ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0;
}

bool ask_mariadb_to_end(Child& server) { return server.ask_to_end(); }

// SIGTERM, which it heeds at any time; its end is reaped as a released child's.
void end_unheld(MariadbProcess& server) { (void)ask_mariadb_to_end(server.child); }

void Child::release() noexcept {
    // Polled here without try_wait(), which may allocate an error text.
    if (pid_ > 0) {
        if (!outcome_ && poll_child(static_cast<pid_t>(pid_)).state == Poll::Running)
            reap_when_it_ends(static_cast<pid_t>(pid_));
        reap_released_children();
    }
    pid_ = -1;
    outcome_.reset();
    in_.close();
    out_.close();
    err_.close();
}

Result<Child> spawn(const SpawnRequest& launch) {
    ignore_broken_pipe_signal();
    reap_released_children();
    if (auto refusal = spawn_request_refusal(launch)) return std::unexpected(std::move(*refusal));

    // Program and arguments, prepared before the fork.
    std::string program = launch.program.string();
    std::vector<std::string> argv_text;
    if (is_windows_image(launch.program)) {
        auto wine = find_on_path("wine");
        if (!wine) return std::unexpected(std::string("wine introuvable dans PATH"));
        program = wine->string();
        argv_text.push_back("wine");
        argv_text.push_back(launch.program.string());
    } else {
        argv_text.push_back(program);
    }
    for (const auto& a : launch.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : launch.env)
            if (k == name) replaced = true;
        if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& [k, v] : launch.env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string workdir = launch.working_dir.string();

    ChildStream streams[3];
    auto cleanup = [&] {
        for (auto& s : streams) {
            close_fd(s.child_fd);
            close_fd(s.parent_fd);
        }
    };
    const StreamTarget* targets[3] = {&launch.std_in, &launch.std_out, &launch.std_err};
    for (int i = 0; i < 3; ++i) {
        auto s = open_stream(*targets[i], i == 0);
        if (!s) {
            cleanup();
            return std::unexpected(s.error());
        }
        streams[i] = *s;
    }

    // Reports a failed exec back to us; closed by a successful exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int err = errno;
        cleanup();
        return std::unexpected(errno_text(err));
    }
    report[0] = above_standard_streams(report[0]);
    report[1] = above_standard_streams(report[1]);
    if (report[0] < 0 || report[1] < 0) {
        int err = errno;
        cleanup();
        close_fd(report[0]);
        close_fd(report[1]);
        return std::unexpected(errno_text(err));
    }

    long max_fd = ::sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
    const pid_t launcher = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        cleanup();
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(errno_text(err));
    }
    if (pid == 0) {
        // Child: async-signal-safe calls only.
        ::signal(SIGPIPE, SIG_DFL);
        if (launch.at_launcher_end == LauncherEnd::EndsIt) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) goto fail;
            // The launcher may have ended before the line above took effect.
            if (::getppid() != launcher) ::_exit(127);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int i = 0; i < 3; ++i) {
            if (::dup2(streams[i].child_fd, i) < 0) goto fail;
        }
        // Nothing else of the launcher's reaches the child, whoever opened it.
        close_descriptors_from(3, report[1], max_fd);
        if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) goto fail;
        ::execve(program.c_str(), argv.data(), envp.data());
    fail:
        int err = errno;
        [[maybe_unused]] auto w = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }

    ::close(report[1]);
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);

    Child child;
    child.pid_ = pid;
    for (auto& s : streams) close_fd(s.child_fd);
    if (n == sizeof child_errno) {
        for (auto& s : streams) close_fd(s.parent_fd);
        (void)child.wait();  // the child never ran the program: its errno is the answer
        child.pid_ = -1;
        std::error_code ec;
        if (!workdir.empty() && !std::filesystem::is_directory(workdir, ec))
            return std::unexpected(workdir + " : " + errno_text(child_errno));
        return std::unexpected(errno_text(child_errno));
    }
    if (streams[0].parent_fd >= 0) child.in_ = PipeEnd(streams[0].parent_fd);
    if (streams[1].parent_fd >= 0) child.out_ = PipeEnd(streams[1].parent_fd);
    if (streams[2].parent_fd >= 0) child.err_ = PipeEnd(streams[2].parent_fd);
    return child;
}

std::string exit_text(std::int32_t code) {
    if (code >= 0) return "code " + std::to_string(code);
    // decode_status gives minus the signal number.
    const std::int64_t signal = -static_cast<std::int64_t>(code);
    if (const char* name = signal < 256 ? ::sigabbrev_np(static_cast<int>(signal)) : nullptr)
        return std::string("signal SIG") + name;
    return "signal " + std::to_string(signal);
}

}  // namespace qro::platform
