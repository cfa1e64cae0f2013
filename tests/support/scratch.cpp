/*
 * Support for tests: scratch folders, file and environment fixtures, timing and child programs.
 * ScratchDir makes a unique temporary folder. Its destructor first hands folders registered by
 * note_bulk_folder under it to host_shell for rm -rf, then gives the owner full permissions
 * throughout, then removes the tree. wait_until and scaled stretch deadlines by time_scale,
 * computed once per process from the sanitizer build and QRO_TEST_TIME_SCALE. On Windows
 * host_shell runs a shell script only under Wine, passes paths in Unix form and reads the exit
 * code back from a status file.
 */
#include "support/scratch.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#include <random>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf8.h"
#ifdef _WIN32
#include "platform/win32/text.h"
#endif

namespace fs = std::filesystem;

namespace qro::test {

#ifdef _WIN32
// Up to 100 random names of process id plus a number below 1000000; create_directory returns false
// for an existing folder, so a clash tries again and 100 clashes throw.
ScratchDir::ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = fs::temp_directory_path() /
                ("qro-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(random() % 1000000));
        if (fs::create_directory(path_)) return;
    }
    throw std::runtime_error("no scratch folder");
}
#else
// mkdtemp rewrites the trailing XXXXXX in place and creates the folder, so it needs a writable,
// NUL-terminated buffer rather than the string's data.
ScratchDir::ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "qro-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}
#endif

namespace {

std::mutex bulk_mutex;
// Absolute paths from note_bulk_folder, shared by all threads and guarded by bulk_mutex.
std::vector<fs::path> bulk_folders;

// Removes and returns each registered folder whose path starts with all of root's components, root
// itself included; comparing components means /tmp/a does not claim /tmp/ab.
std::vector<fs::path> take_bulk_folders_under(const fs::path& root) {
    const std::lock_guard lock(bulk_mutex);
    std::vector<fs::path> taken;
    std::erase_if(bulk_folders, [&](const fs::path& folder) {
        const auto [end, _] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
        if (end != root.end()) return false;
        taken.push_back(folder);
        return true;
    });
    return taken;
}

}  // namespace

void note_bulk_folder(const fs::path& folder) {
    const std::lock_guard lock(bulk_mutex);
    // Stored absolute so the component prefix test matches against a ScratchDir's path.
    bulk_folders.push_back(fs::absolute(folder));
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // host_shell acts only under Wine and otherwise returns false; its result is ignored, leaving
    // any folder it did not remove to the removal below.
    for (const auto& folder : take_bulk_folders_under(path_)) (void)host_shell("rm -rf -- \"$1\"", {folder});
    // Read-only files and folders a test left behind must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        // Links are skipped so a link's target, which may lie outside the scratch folder, keeps
        // its permissions; errors are ignored entry by entry.
        if (!it->is_symlink(e)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
    }
#ifdef _WIN32
    // The C runtime's removal loops for ever on a file another process still
    // holds open; the platform's waits a moment for it, then gives up.
    (void)platform::remove_tree(path_);
#else
    // With an error code remove_all throws nothing out of the destructor; whatever it cannot
    // remove stays on disk.
    fs::remove_all(path_, ec);
#endif
}

void write_file(const fs::path& file, std::string_view bytes) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after write catches a failed open as well as a short write.
    if (!out) throw std::runtime_error("cannot write " + platform::path_text(file));
}

#ifdef _WIN32
fs::path name_without_text(std::string_view before, std::string_view after) {
    // A lone high surrogate has no UTF-8 form, so the name cannot be rendered as text.
    return fs::path(platform::win32::widen(before) + L'\xD800' + platform::win32::widen(after));
}

bool write_file_named(const fs::path& file, std::string_view bytes) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    // CREATE_NEW fails on an existing file: false means nothing was created, while a failed write
    // after creation throws.
    platform::win32::Handle h(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    DWORD written = 0;
    if (!::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        throw std::runtime_error("cannot write " + platform::path_text(file));
    return true;
}
#else
fs::path name_without_text(std::string_view before, std::string_view after) {
    // A 0xFF byte is never valid UTF-8, yet the name is accepted as a file name.
    return fs::path(std::string(before) + '\xFF' + std::string(after));
}

bool write_file_named(const fs::path& file, std::string_view bytes) {
    write_file(file, bytes);
    return true;
}
#endif

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(platform::path_text(e.path().filename()));
    // Sorted so tests compare listings independent of the folder's own order.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

#ifdef _WIN32
void resize_file(const fs::path& file, std::uint64_t size) {
    platform::win32::Handle h(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    // Moving the file pointer to size and setting the end there grows or shrinks the file; readers
    // may keep it open.
    if (!h.valid() || !::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get()))
        throw std::runtime_error("cannot resize " + platform::path_text(file));
}
#else
void resize_file(const fs::path& file, std::uint64_t size) { fs::resize_file(file, size); }
#endif

// Builds folders 0 to levels, each with an f.txt holding its number, with links a and b in folder
// i-1 both leading to folder i; following links reaches the last folder by 2^levels paths, e.g. 8
// for levels 3.
void make_link_ladder(const fs::path& folder, int levels) {
    for (int i = 0; i <= levels; ++i) {
        const fs::path level = folder / std::to_string(i);
        write_file(level / "f.txt", std::to_string(i));
        if (i == 0) continue;
        fs::create_directory_symlink(level, folder / std::to_string(i - 1) / "a");
        fs::create_directory_symlink(level, folder / std::to_string(i - 1) / "b");
    }
}

#ifdef _WIN32
// The C library's copy and the system's block both change, as children take the
// latter; both in UTF-16, as the values are UTF-8.
EnvOverride::EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    const std::wstring wide_name = platform::win32::widen(name_);
    // Saved so the destructor can restore it.
    if (const wchar_t* old = ::_wgetenv(wide_name.c_str())) previous_ = platform::win32::narrow(old);
    ::_wputenv_s(wide_name.c_str(), value ? platform::win32::widen(*value).c_str() : L"");
    // An empty value passed to _wputenv_s removes the variable, so the system's block gets it
    // again as empty and children still see it set.
    if (value && value->empty()) ::SetEnvironmentVariableW(wide_name.c_str(), L"");
}

EnvOverride::~EnvOverride() {
    ::_wputenv_s(platform::win32::widen(name_).c_str(), previous_ ? platform::win32::widen(*previous_).c_str() : L"");
}
#else
EnvOverride::EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // A nullopt value unsets the variable; overwrite 1 replaces any value already set.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

EnvOverride::~EnvOverride() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

#endif

#ifndef _WIN32
// Ignoring SIGCHLD makes the kernel reap exited children, so none linger and waits on them fail;
// the destructor restores the previous handler.
ChildrenReapedBySystem::ChildrenReapedBySystem() : previous_(::signal(SIGCHLD, SIG_IGN)) {}
ChildrenReapedBySystem::~ChildrenReapedBySystem() { ::signal(SIGCHLD, previous_); }

#endif

double time_scale() {
    // Computed on the first call only, as a function-local static; later changes to
    // QRO_TEST_TIME_SCALE have no effect.
    static const double scale = [] {
#if defined(QRO_ASAN)
        double factor = 3;
#elif defined(QRO_TSAN)
        double factor = 4;
#else
        double factor = 1;
#endif
        if (const char* text = std::getenv("QRO_TEST_TIME_SCALE")) {
            char* end = nullptr;
            const double asked = std::strtod(text, &end);
            // A value outside 1 to 100 or not starting with a number is ignored; e.g. 2 in an ASAN
            // build gives 6.
            if (end != text && asked >= 1 && asked <= 100) factor *= asked;
        }
        return factor;
    }();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds deadline) {
    // Truncates toward zero: 250 ms at scale 3 gives 750 ms, 333 ms at 1.5 gives 499.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(deadline.count() * time_scale()));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + scaled(deadline);
    while (true) {
        if (condition()) return true;
        // One last check after the deadline lets a condition that became true during the final
        // sleep still pass.
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The duration is not scaled; false as soon as the condition fails, true once it held until the
// end.
bool holds_for(const std::function<bool()>& condition, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (condition()) {
        if (std::chrono::steady_clock::now() >= end) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#ifndef _WIN32
void limit_address_space(std::uint64_t extra) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // statm's first field is the total mapped size in pages; soft and hard limits are both set to
    // it plus extra.
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = mapped + extra;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

#endif

// Stops at a zero-byte read (end of stream) or a failed read, returning what arrived so far in
// either case.
std::string read_to_end(platform::PipeEnd& pipe) {
    std::string out;
    char buf[65536];
    while (true) {
        auto n = pipe.read(buf, sizeof buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

ProgramOutput program_output(const fs::path& program, const std::vector<std::string>& args) {
    platform::SpawnRequest launch;
    launch.program = program;
    launch.args = args;
    launch.std_out = platform::StreamTarget::pipe();
    auto child = platform::spawn(launch);
    if (!child) throw std::runtime_error(child.error());
    ProgramOutput result;
    // Output is read to the end before waiting, so a child blocked on a full pipe cannot stall the
    // wait.
    result.out = read_to_end(child->std_out());
    auto status = child->wait();
    if (!status) throw std::runtime_error(status.error());
    result.exit_code = *status;
    return result;
}

#ifdef _WIN32
std::string missing_file_text() { return platform::win32::error_text(ERROR_FILE_NOT_FOUND); }
std::string missing_folder_text() { return platform::win32::error_text(ERROR_PATH_NOT_FOUND); }

// Only Wine's ntdll exports wine_get_version.
bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool host_shell(const std::string& script, const std::vector<fs::path>& paths) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // Looked up once; the returned Unix path is a process heap buffer, freed with HeapFree after
    // copying.
    static const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!to_unix || !under_wine()) return false;
    const auto unix_form = [&](const fs::path& path) -> std::optional<std::string> {
        char* converted = to_unix(fs::absolute(path).c_str());
        if (!converted) return std::nullopt;
        std::string out = converted;
        ::HeapFree(::GetProcessHeap(), 0, converted);
        return out;
    };
    // Wine cannot wait for a Linux program: the shell leaves its exit code in a file.
    const fs::path status =
        fs::temp_directory_path() / ("qro-host-shell-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                     std::to_string(::GetTickCount64()) + "-" + std::to_string(::GetCurrentThreadId()));
    const auto status_unix = unix_form(status);
    if (!status_unix) return false;
    // $1 is the status file, shifted off so the converted paths become the script's own arguments;
    // writing .tmp then renaming makes the status file appear only with its full content, since
    // the poll reads it as soon as it exists.
    std::vector<std::string> args{
        "-c", "status=$1; shift; (" + script + "\n); echo $? >\"$status.tmp\" && mv \"$status.tmp\" \"$status\"", "sh",
        *status_unix};
    for (const auto& path : paths) {
        auto converted = unix_form(path);
        if (!converted) return false;
        args.push_back(std::move(*converted));
    }
    platform::SpawnRequest launch;
    launch.program = "Z:\\bin\\sh";
    launch.args = std::move(args);
    if (!platform::spawn(launch)) return false;
    std::string code;
    // Waits up to 60 s, scaled, for the status file; success needs the exit code read back as
    // "0\n".
    const bool ended = wait_until(
        [&] {
            std::error_code ec;
            if (!fs::exists(status, ec)) return false;
            code = read_file(status);
            return true;
        },
        std::chrono::seconds(60));
    std::error_code ec;
    // Removed whether or not the shell finished, ignoring errors.
    fs::remove(status, ec);
    return ended && code == "0\n";
}

#else
std::string missing_file_text() { return "Fichier ou dossier introuvable"; }
// Both cases are one error on Linux, so one text serves both.
std::string missing_folder_text() { return "Fichier ou dossier introuvable"; }

bool under_wine() { return false; }
// Outside Windows there is no host shell to reach, so the call always returns false.
bool host_shell(const std::string&, const std::vector<fs::path>&) { return false; }

// Returns only standard output; the exit code is ignored.
std::string shell_output(const std::string& command) { return program_output("/bin/sh", {"-c", command}).out; }
#endif

}  // namespace qro::test
