// Children start suspended, join the launcher's job (which ends them when the
// launcher's last handle on it closes, that is when the launcher ends) and only
// then run. They inherit exactly their three standard streams.

#include "platform/process.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include <windows.h>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/start_paths.h"
#include "platform/win32/text.h"

namespace fs = std::filesystem;

namespace qro::platform {

using win32::Handle;

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

struct LauncherJob {
    HANDLE handle = nullptr;
    DWORD error = ERROR_SUCCESS;  // why there is none
};

// Process-wide by nature: the job must live exactly as long as the launcher.
// Its handle is never inherited, so only the launcher's end closes it.
const LauncherJob& launcher_job() {
    static const LauncherJob job = [] {
        HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
        if (!h) return LauncherJob{nullptr, ::GetLastError()};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(h);
            return LauncherJob{nullptr, error};
        }
        return LauncherJob{h, ERROR_SUCCESS};
    }();
    return job;
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(2 * backslashes + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                          static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The launcher's environment with the additions on top (names compared as
// Windows does, without case), as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::pair<std::wstring, std::wstring>> added;
    for (const auto& [name, value] : additions) added.emplace_back(win32::widen(name), win32::widen(value));
    std::wstring block;
    if (wchar_t* own = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry; entry += std::wcslen(entry) + 1) {
            std::wstring_view text(entry);
            // Entries such as "=C:=C:\..." have their "=" first.
            const auto eq = text.find(L'=', 1);
            const std::wstring_view name = text.substr(0, eq);
            bool replaced = false;
            for (const auto& [k, v] : added) replaced = replaced || same_name(k, name);
            if (!replaced) {
                block += text;
                block += L'\0';
            }
        }
        ::FreeEnvironmentStringsW(own);
    }
    for (const auto& [k, v] : added) {
        block += k + L"=" + v;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

struct ChildStream {
    Handle child;   // inheritable, the child's end
    Handle parent;  // our end of a pipe
};

Result<ChildStream> open_stream(const StreamTarget& target, bool input) {
    ChildStream s;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    switch (target.mode) {
    case StreamMode::Null:
        s.child.reset(::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr));
        if (!s.child.valid()) return std::unexpected(win32::last_error_text());
        return s;
    case StreamMode::File: {
        auto opened = win32::open_regular_file(target.file, input ? GENERIC_READ : GENERIC_WRITE,
                                               input ? OPEN_EXISTING : OPEN_ALWAYS, true);
        QRO_TRY(opened, path_text(target.file));
        if (!input && !::SetEndOfFile(opened->get()))
            return std::unexpected(path_text(target.file) + " : " + win32::last_error_text());
        s.child = std::move(*opened);
        return s;
    }
    case StreamMode::Pipe: {
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0)) return std::unexpected(win32::last_error_text());
        s.child.reset(input ? read : write);
        s.parent.reset(input ? write : read);
        if (!::SetHandleInformation(s.parent.get(), HANDLE_FLAG_INHERIT, 0))
            return std::unexpected(win32::last_error_text());
        return s;
    }
    }
    return std::unexpected(std::string("mode de flux inconnu"));
}

// Only these handles reach the child, whatever else is inheritable at the time
// (another thread may be starting a child too).
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~InheritedHandles() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }
    bool prepare() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return false;
        }
        return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                           handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// An end or a failed wait is final; a running child leaves it unknown.
std::optional<ExitStatus> poll(HANDLE process, DWORD milliseconds) {
    const DWORD r = ::WaitForSingleObject(process, milliseconds);
    if (r == WAIT_TIMEOUT) return std::nullopt;
    if (r != WAIT_OBJECT_0) return ExitStatus(std::unexpected(win32::last_error_text()));
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) return ExitStatus(std::unexpected(win32::last_error_text()));
    return ExitStatus(static_cast<std::int32_t>(code));
}

// The path as it is when it fits, else its short name when that does.
Result<std::wstring> fitting_path(const fs::path& path, std::size_t max, std::string_view refused_for,
                                  win32::ShortPathLookup short_name) {
    if (path.native().size() <= max) return path.native();
    if (::GetFileAttributesW(win32::system_path(path).c_str()) == INVALID_FILE_ATTRIBUTES) return path.native();
    if (auto short_form = short_name(path); short_form && short_form->size() <= max) return std::move(*short_form);
    return std::unexpected(
        fmt::format("{} : chemin trop long pour {} ({} caractères au plus)", path_text(path), refused_for, max));
}

}  // namespace

namespace win32 {

Result<StartPaths> start_paths(const fs::path& program, const fs::path& working_dir, ShortPathLookup short_name) {
    std::error_code ec;
    StartPaths paths;
    const fs::path whole = fs::absolute(program, ec);
    QRO_TRY_ASSIGN(paths.program, fitting_path(whole, kProgramPathMax, "démarrer un programme", short_name));
    paths.application = paths.program == whole.native() ? paths.program : long_path(paths.program);
    fs::path folder = working_dir.empty() ? fs::current_path(ec) : fs::absolute(working_dir, ec);
    if (working_dir.empty() && (ec || folder.native().size() <= kWorkingFolderMax)) return paths;
    QRO_TRY_ASSIGN(paths.working_dir, fitting_path(folder, kWorkingFolderMax, "y démarrer un programme", short_name));
    return paths;
}

}  // namespace win32

std::optional<fs::path> find_on_path(const std::string& name) {
    const std::wstring path = win32::environment_variable(L"PATH").value_or(L"");
    std::vector<std::wstring> extensions{L""};
    if (fs::path(win32::widen(name)).extension().empty()) {
        const std::wstring pathext = win32::environment_variable(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
        std::wstring_view rest(pathext);
        while (!rest.empty()) {
            const auto semicolon = rest.find(L';');
            if (semicolon != 0) extensions.emplace_back(rest.substr(0, semicolon));
            if (semicolon == std::wstring_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    std::wstring_view rest(path);
    while (true) {
        const auto semicolon = rest.find(L';');
        const std::wstring_view dir = rest.substr(0, semicolon);
        if (!dir.empty()) {
            for (const auto& extension : extensions) {
                fs::path candidate = fs::path(std::wstring(dir)) / (win32::widen(name) + extension);
                const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
            }
        }
        if (semicolon == std::wstring_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

void PipeEnd::close() {
    if (handle_ != -1) {
        ::CloseHandle(handle_of(handle_));
        handle_ = -1;
    }
}

Result<std::size_t> PipeEnd::read(char* buffer, std::size_t size) {
    if (!is_open()) return std::unexpected(win32::error_text(ERROR_INVALID_HANDLE));
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (::ReadFile(handle_of(handle_), buffer, chunk, &n, nullptr)) return static_cast<std::size_t>(n);
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE) return std::size_t{0};  // the writer closed its end
    return std::unexpected(win32::error_text(error));
}

Result<std::size_t> PipeEnd::read_ready(char* buffer, std::size_t size) {
    if (!is_open()) return std::unexpected(win32::error_text(ERROR_INVALID_HANDLE));
    DWORD available = 0;
    if (!::PeekNamedPipe(handle_of(handle_), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) return std::size_t{0};  // the writer closed its end
        return std::unexpected(win32::error_text(error));
    }
    if (available == 0) return std::size_t{0};
    return read(buffer, std::min<std::size_t>(size, available));  // that much is there: it returns at once
}

Result<void> PipeEnd::write_all(std::string_view data) {
    if (!is_open()) return std::unexpected(win32::error_text(ERROR_INVALID_HANDLE));
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!::WriteFile(handle_of(handle_), data.data(), chunk, &written, nullptr))
            return std::unexpected(win32::last_error_text());
        data.remove_prefix(written);
    }
    return {};
}

// Windows has no signal for a broken pipe: the write fails.
void ignore_broken_pipe_signal() {}

bool is_windows_image(const fs::path& file) {
    Handle h(::CreateFileW(win32::system_path(file).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK) return false;
    char magic[2] = {};
    DWORD n = 0;
    return ::ReadFile(h.get(), magic, 2, &n, nullptr) && n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::optional<ExitStatus> Child::try_wait() {
    if (outcome_ || pid_ <= 0) return outcome_;
    outcome_ = poll(handle_of(process_), 0);
    return outcome_;
}

ExitStatus Child::wait() {
    if (outcome_) return *outcome_;
    if (pid_ <= 0) return std::unexpected(win32::error_text(ERROR_INVALID_HANDLE));
    outcome_ = poll(handle_of(process_), INFINITE);
    return *outcome_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
    if (auto end = try_wait()) return end;
    if (pid_ <= 0) return std::nullopt;
    // The wait itself takes at most 49 days at a time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const DWORD slice = static_cast<DWORD>(std::clamp<long long>(remaining.count(), 0, 0x7fffffff));
        outcome_ = poll(handle_of(process_), slice);
        if (outcome_ || remaining.count() <= 0x7fffffff) return outcome_;
    }
}

bool Child::kill() {
    if (pid_ <= 0) return false;
    if (auto end = try_wait()) return end->has_value();
    // Exit code 1, as a forced end by the system's own tools reports it.
    if (::TerminateProcess(handle_of(process_), 1)) return true;
    // It may have ended in between: then it counts as ended.
    if (auto end = try_wait()) return end->has_value();
    return false;
}

// A program without a window heeds no request of the system to end; the caller
// asks it its own way (a server by its protocol).
bool Child::ask_to_end() { return false; }

namespace {

// mariadbd on Windows shuts down cleanly when its event "MySQLShutdown<pid>" is set.
bool set_shutdown_event(std::int64_t pid) {
    const std::wstring name = L"MySQLShutdown" + std::to_wstring(pid);
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event) return false;
    const bool set = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return set;
}

constexpr DWORD kShutdownEventPoll = 100;  // milliseconds

}  // namespace

bool ask_mariadb_to_end(Child& server) {
    if (!server.valid() || server.try_wait()) return false;
    return set_shutdown_event(server.id());
}

void end_unheld(MariadbProcess& server) {
    Child& child = server.child;
    if (!child.valid() || child.try_wait() || ask_mariadb_to_end(child)) return;
    // Still starting: asked once its event is open. A handle of the watcher's own
    // keeps the id from naming another process meanwhile.
    HANDLE process = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle_of(child.process_), ::GetCurrentProcess(), &process,
                           SYNCHRONIZE, FALSE, 0))
        return;
    try {
        std::thread([process, pid = child.id()] {
            while (::WaitForSingleObject(process, kShutdownEventPoll) == WAIT_TIMEOUT && !set_shutdown_event(pid)) {
            }
            ::CloseHandle(process);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: it runs on, as a server found answering would.
        ::CloseHandle(process);
    }
}

void Child::release() noexcept {
    if (process_ != 0) ::CloseHandle(handle_of(process_));
    process_ = 0;
    pid_ = -1;
    outcome_.reset();
    in_.close();
    out_.close();
    err_.close();
}

Result<Child> spawn(const SpawnRequest& launch) {
    if (auto refusal = spawn_request_refusal(launch)) return std::unexpected(std::move(*refusal));
    std::error_code ec;
    auto paths = win32::start_paths(launch.program, launch.working_dir);
    QRO_TRY(paths);
    std::wstring command_line;
    append_quoted(command_line, paths->program);
    for (const auto& a : launch.args) {
        command_line += L' ';
        append_quoted(command_line, win32::widen(a));
    }

    ChildStream streams[3];
    const StreamTarget* targets[3] = {&launch.std_in, &launch.std_out, &launch.std_err};
    for (int i = 0; i < 3; ++i) {
        auto s = open_stream(*targets[i], i == 0);
        QRO_TRY(s);
        streams[i] = std::move(*s);
    }
    InheritedHandles inherited({streams[0].child.get(), streams[1].child.get(), streams[2].child.get()});
    if (!inherited.prepare()) return std::unexpected(win32::last_error_text());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0].child.get();
    startup.StartupInfo.hStdOutput = streams[1].child.get();
    startup.StartupInfo.hStdError = streams[2].child.get();
    startup.lpAttributeList = inherited.list();

    std::wstring environment;
    if (!launch.env.empty()) environment = environment_block(launch.env);
    const std::wstring& workdir = paths->working_dir;

    // Console programs get no window; graphical ones are not affected by the flag.
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    // What outlives the launcher must outlive a job the launcher was started in
    // too (a tool that ends its programs with it), where that job lets it go.
    if (launch.at_launcher_end == LauncherEnd::LeavesIt) flags |= CREATE_BREAKAWAY_FROM_JOB;
    PROCESS_INFORMATION info{};
    auto create = [&] {
        return ::CreateProcessW(paths->application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                environment.empty() ? nullptr : environment.data(),
                                workdir.empty() ? nullptr : workdir.c_str(), &startup.StartupInfo, &info);
    };
    bool created = create();
    if (!created && (flags & CREATE_BREAKAWAY_FROM_JOB) && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // That job keeps its programs: the child starts in it all the same.
        flags &= ~DWORD{CREATE_BREAKAWAY_FROM_JOB};
        created = create();
    }
    if (!created) {
        const DWORD error = ::GetLastError();
        if (!launch.working_dir.empty() && !fs::is_directory(launch.working_dir, ec))
            return std::unexpected(path_text(launch.working_dir) + " : " + win32::error_text(error));
        return std::unexpected(win32::error_text(error));
    }
    Handle thread(info.hThread);
    // The job ends every child left in it with the launcher. Without it (a system
    // that refuses nested jobs) the child still runs, and the caller is told.
    std::string start_note;
    if (launch.at_launcher_end != LauncherEnd::LeavesIt) {
        const LauncherJob& job = launcher_job();
        const DWORD refused = !job.handle                                             ? job.error
                              : ::AssignProcessToJobObject(job.handle, info.hProcess) ? DWORD{ERROR_SUCCESS}
                                                                                      : ::GetLastError();
        if (refused != ERROR_SUCCESS) start_note = "ne s'arrêtera pas avec le launcher : " + win32::error_text(refused);
    }
    ::ResumeThread(thread.get());

    Child child;
    child.pid_ = info.dwProcessId;
    child.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    child.start_note_ = std::move(start_note);
    if (streams[0].parent.valid()) child.in_ = PipeEnd(reinterpret_cast<std::intptr_t>(streams[0].parent.release()));
    if (streams[1].parent.valid()) child.out_ = PipeEnd(reinterpret_cast<std::intptr_t>(streams[1].parent.release()));
    if (streams[2].parent.valid()) child.err_ = PipeEnd(reinterpret_cast<std::intptr_t>(streams[2].parent.release()));
    return child;
}

std::string exit_text(std::int32_t code) {
    // A small negative code is a program's own (exit(-1)).
    if (code > -0x10000) return "code " + std::to_string(code);
    // An exception code of the system (0xC0000005 …), which no program returns by choice.
    char hex[16] = {};
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    return std::string("code ") + hex;
}

}  // namespace qro::platform
