/*
 * Finds this user's processes that run a given program file by walking /proc, and signals them. A
 * process matches when its exe link, its first argument, or its second argument behind a loader
 * whose file name starts with wine, resolves to the same FileId as the image. Relative arguments
 * are resolved against the process's own cwd link. Every lookup first rejects the calling process
 * and processes owned by another user.
 */
#include "platform/process_list.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace qro::platform {
namespace {

// The arguments of a process, as far as the first few matter; /proc never blocks.
std::vector<std::string> process_arguments(const fs::path& proc_dir, std::size_t limit = 3) {
    // Only the first 64 KiB of cmdline are read; an argument running past that point is cut there.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    std::vector<std::string> args;
    const int fd = ::open((proc_dir / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return args;
    std::string bytes(kMaxBytes, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        // A single read may return fewer bytes than are there, hence the loop; 0 or an error stops
        // it, keeping what was read.
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string_view rest(bytes.data(), size);
    // cmdline holds NUL-terminated arguments: "a\0b\0" gives {"a","b"}; a last part without a NUL
    // is still taken whole.
    while (!rest.empty() && args.size() < limit) {
        const auto end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return args;
}

// Only the file name's prefix is compared, so wine64 and wine-preloader both count.
bool is_wine_loader(std::string_view program) { return fs::path(program).filename().string().starts_with("wine"); }

// An argument naming a file, read from the process's own working folder.
std::optional<FileId> argument_file(const fs::path& proc_dir, const std::string& arg) {
    if (arg.empty()) return std::nullopt;
    const fs::path path(arg);
    // A relative argument such as ./server is resolved through /proc/<pid>/cwd, so it names the
    // file the process saw, not one in this process's folder.
    return file_id(path.is_absolute() ? path : proc_dir / "cwd" / path);
}

bool runs_image(const fs::path& proc_dir, const FileId& image) {
    // The arguments are read only when the exe link does not match, as for a program started
    // through a loader.
    if (file_id(proc_dir / "exe") == image) return true;
    const auto args = process_arguments(proc_dir);
    if (args.empty()) return false;
    if (argument_file(proc_dir, args[0]) == image) return true;
    return args.size() > 1 && is_wine_loader(args[0]) && argument_file(proc_dir, args[1]) == image;
}

// One of this user's processes, other than this one, running the image.
bool is_users_process_of_image(pid_t pid, const FileId& image) {
    // Rejects ids that are not positive and the calling process, so a launcher never signals
    // itself.
    if (pid <= 0 || pid == ::getpid()) return false;
    const fs::path proc_dir = fs::path("/proc") / std::to_string(pid);
    struct stat st {};
    // The owner of /proc/<pid> is taken as the process's user; a process that has ended since
    // listing fails stat and is skipped.
    if (::stat(proc_dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
    return runs_image(proc_dir, image);
}

}  // namespace

std::int64_t current_process_id() { return ::getpid(); }

bool process_has_ended(std::int64_t pid) {
    // Ids that are not positive or do not fit pid_t are never reported as ended.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    // EPERM: running under another user, so running.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool process_runs_image(std::int64_t pid, const fs::path& image) {
    const auto id = file_id(image);
    // The range check comes before the cast, so a large 64-bit id cannot wrap into another pid; an
    // image without a FileId matches nothing.
    return id && pid <= std::numeric_limits<pid_t>::max() && is_users_process_of_image(static_cast<pid_t>(pid), *id);
}

bool kill_process_of_image(std::int64_t pid, const fs::path& image) {
    return process_runs_image(pid, image) && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool ask_process_of_image_to_end(std::int64_t pid, const fs::path& image) {
    return process_runs_image(pid, image) && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

std::size_t kill_processes_of_image(const fs::path& image) {
    const auto id = file_id(image);
    if (!id) return 0;
    std::size_t ended = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes; entries such as self are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (is_users_process_of_image(pid, *id) && ::kill(pid, SIGKILL) == 0) ++ended;
    }
    return ended;
}

}  // namespace qro::platform
