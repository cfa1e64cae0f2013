// mariadbd.exe, mariadb.exe, mariadb-dump.exe and mariadb-install-db.exe under
// wine: one program, copied under each name, that hands over to the Linux wrapper
// of that name beside handover.sh (Debian's MariaDB). Paths given as Windows
// paths, in the arguments and in an option file named by one, become the
// Linux paths wine maps them to. The standard streams pass through; the exit
// code comes back. Wine cannot wait for a Linux program, so handover.sh records
// its exit code in a folder this program watches, and ends the program when
// this one ends (however it ends).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kScripts = QRO_HANDOVER_SCRIPTS_DIR;

std::string to_utf8(const std::wstring& text, UINT code_page = CP_UTF8) {
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text, UINT code_page = CP_UTF8) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

bool is_windows_path(const std::wstring& text) {
    if (text.starts_with(L"\\\\?\\")) return true;
    return text.size() >= 3 && std::iswalpha(text[0]) && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
}

// The Linux path wine maps a Windows path to (wine's own call). Wine maps no
// path below a file: there the rest is added to its parent's, so that the tool
// is the one to fail on it.
std::optional<std::string> unix_path(const std::wstring& windows_path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    static const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!to_unix) return std::nullopt;
    if (char* converted = to_unix(windows_path.c_str())) {
        std::string out = converted;
        ::HeapFree(::GetProcessHeap(), 0, converted);
        return out;
    }
    const auto separator = windows_path.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator < 3) return std::nullopt;
    const auto parent = unix_path(windows_path.substr(0, separator));
    if (!parent) return std::nullopt;
    return *parent + "/" + to_utf8(windows_path.substr(separator + 1));
}

// An option file's value, quoted or not, with its Windows path made a Linux one.
std::string option_value(const std::string& value) {
    std::string plain = value;
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted) {
        plain.clear();
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            plain += value[i];
        }
    }
    const std::wstring wide = widen(plain, CP_ACP);
    if (!is_windows_path(wide)) return value;
    const auto converted = unix_path(wide);
    if (!converted) return value;
    std::string out = "\"";
    for (char c : *converted) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// A copy of the option file beside it with Linux paths, when it holds Windows
// ones; the file itself otherwise (a client's holds none, and its password
// stays in one file).
std::optional<std::string> linux_option_file(const std::wstring& file, std::wstring& made) {
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    if (!in) return unix_path(file);
    std::string line, text;
    bool changed = false;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            const std::string value = option_value(line.substr(equals + 1));
            changed = changed || value != line.substr(equals + 1);
            line = line.substr(0, equals + 1) + value;
        }
        text += line + '\n';
    }
    if (!changed) return unix_path(file);
    made = file + L".linux";
    std::ofstream out(std::filesystem::path(made), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return std::nullopt;
    return unix_path(made);
}

// One argument as the command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    line += L" \"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::string read_all(const std::wstring& file) {
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stream the Linux program cannot write to directly (wine keeps its pipes in
// its server): the program writes a file in the exchange folder, copied here as it grows.
class Relay {
public:
    Relay(std::wstring file, HANDLE to) : file_(std::move(file)), to_(to) {}
    ~Relay() {
        if (from_ != INVALID_HANDLE_VALUE) ::CloseHandle(from_);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    void pass() {
        if (from_ == INVALID_HANDLE_VALUE)
            from_ = ::CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (from_ == INVALID_HANDLE_VALUE) return;
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(from_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            DWORD written = 0;
            ::WriteFile(to_, buffer, got, &written, nullptr);
        }
    }
    const std::wstring& file() const { return file_; }

private:
    std::wstring file_;
    HANDLE to_;
    HANDLE from_ = INVALID_HANDLE_VALUE;
};

bool is_pipe(HANDLE stream) {
    return stream && stream != INVALID_HANDLE_VALUE && ::GetFileType(stream) == FILE_TYPE_PIPE;
}

int fail(const char* what) {
    std::fprintf(stderr, "handover: %s\n", what);
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // By its long name, as the launcher may start it by its short one past MAX_PATH.
    std::wstring program(32768, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), 32768));
    std::wstring long_name(32768, L'\0');
    if (const DWORD n = ::GetLongPathNameW(program.c_str(), long_name.data(), 32768); n > 0 && n < 32768)
        program = long_name.substr(0, n);
    std::wstring name = program.substr(program.find_last_of(L"\\/") + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
    // A test's script beside the program takes the wrapper's place.
    const std::wstring beside = program.substr(0, program.find_last_of(L"\\/") + 1) + name + L".sh";
    const bool replaced = ::GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES;
    const auto program_unix = unix_path(program);
    const auto script =
        replaced ? unix_path(beside) : std::optional<std::string>(kScripts + "/" + to_utf8(name) + ".sh");
    if (!program_unix || !script) return fail("no Linux path for the program or its script");

    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring exchange = std::wstring(temp) + L"qro-handover-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(::GetTickCount64());
    if (!::CreateDirectoryW(exchange.c_str(), nullptr)) return fail("no exchange folder");
    const auto exchange_unix = unix_path(exchange);
    if (!exchange_unix) return fail("no Linux path for the exchange folder");
    // The file "alive", written once so that this process itself (not only wine's
    // server, which opens files) holds it: handover.sh finds this process's Linux
    // id by it. Wine's server reads /proc/self for itself.
    const std::wstring alive = exchange + L"\\alive";
    const HANDLE alive_file = ::CreateFileW(alive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (alive_file == INVALID_HANDLE_VALUE || !::WriteFile(alive_file, "1", 1, &written, nullptr))
        return fail("no file \"alive\" in the exchange folder");

    std::vector<std::wstring> made;
    std::wstring line = L"Z:\\bin\\sh";
    append_quoted(line, widen(kScripts + "/handover.sh"));
    append_quoted(line, widen(*exchange_unix));
    append_quoted(line, replaced ? widen(*program_unix) : L"");
    append_quoted(line, widen(*script));
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE), err = ::GetStdHandle(STD_ERROR_HANDLE);
    std::vector<std::unique_ptr<Relay>> relays;
    for (auto [stream, name] : {std::pair{out, L"out"}, std::pair{err, L"err"}}) {
        append_quoted(line, is_pipe(stream) ? name : L"");
        if (is_pipe(stream)) relays.push_back(std::make_unique<Relay>(exchange + L"\\" + name, stream));
    }
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        const auto equals = arg.find(L'=');
        const std::wstring key = equals == std::wstring::npos ? L"" : arg.substr(0, equals + 1);
        const std::wstring value = equals == std::wstring::npos ? arg : arg.substr(equals + 1);
        if (key == L"--defaults-file=" || key == L"--defaults-extra-file=") {
            std::wstring copy;
            const auto converted = linux_option_file(value, copy);
            if (!converted) return fail("an option file that cannot be read");
            if (!copy.empty()) made.push_back(copy);
            arg = key + widen(*converted);
        } else if (is_windows_path(value)) {
            const auto converted = unix_path(value);
            if (converted) arg = key + widen(*converted);
        }
        append_quoted(line, arg);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return fail("Z:\\bin\\sh could not be started");
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);

    // mariadbd's shutdown event, as the real server opens it: once set, handover.sh
    // asks the server to end (SIGTERM) at the file "end".
    HANDLE shutdown = nullptr;
    if (_wcsicmp(name.c_str(), L"mariadbd") == 0)
        shutdown = ::CreateEventW(nullptr, FALSE, FALSE,
                                  (L"MySQLShutdown" + std::to_wstring(::GetCurrentProcessId())).c_str());
    const std::wstring end = exchange + L"\\end";

    // Its exit code once recorded; its end without one (killed) as a failure.
    const std::wstring status = exchange + L"\\status", pid = exchange + L"\\pid";
    int code = -1;
    for (;;) {
        for (auto& relay : relays) relay->pass();
        if (shutdown && ::WaitForSingleObject(shutdown, 0) == WAIT_OBJECT_0) {
            const HANDLE file = ::CreateFileW(end.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        }
        if (::GetFileAttributesW(status.c_str()) != INVALID_FILE_ATTRIBUTES) {
            for (auto& relay : relays) relay->pass();
            code = std::atoi(read_all(status).c_str());
            // The shell's 128 + n for a program a signal ended: minus n, as a launcher on Linux sees it.
            if (code > 128 && code < 128 + 65) code = -(code - 128);
            break;
        }
        const std::string runner = read_all(pid);
        if (!runner.empty() && runner.back() == '\n' &&
            ::GetFileAttributesW((L"Z:\\proc\\" + widen(runner.substr(0, runner.size() - 1))).c_str()) ==
                INVALID_FILE_ATTRIBUTES &&
            ::GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES) {
            code = 255;
            break;
        }
        ::Sleep(20);
    }
    for (const auto& file : made) ::DeleteFileW(file.c_str());
    for (auto& relay : relays) {
        const std::wstring file = relay->file();
        relay.reset();
        ::DeleteFileW(file.c_str());
    }
    if (shutdown) ::CloseHandle(shutdown);
    ::CloseHandle(alive_file);
    ::DeleteFileW(alive.c_str());
    ::DeleteFileW(end.c_str());
    ::DeleteFileW(status.c_str());
    ::DeleteFileW(pid.c_str());
    ::RemoveDirectoryW(exchange.c_str());
    return code;
}
