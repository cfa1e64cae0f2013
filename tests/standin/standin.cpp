// A stand-in for the outside programs the launcher starts, for the tests. It is
// installed under the peers' names and behaves by the name it is started as.
//
// Beside the program, for a program installed as `<dir>/<name>`:
//   <name>.calls.jsonl    one JSON line per start: pid, args, cwd, env (appended)
//   <name>.control.json   optional behaviour switches, read at start
//   <name>.console.txt    the console lines a server read (appended)
//   <name>.seen.jsonl     what a client-data tool found at start (appended)
//
// Switches shared by the servers: "fault" (see each role), "exit_code" (default 1),
// "listen_delay_ms", "reason" (what a fault's early end says) and "reason_to"
// ("log": the reason goes to the server's own log only, not to standard error).
//
// As the real servers, each prints its banner and progress on standard output,
// its errors on standard error, and both in its own log: the "LogFile" of the
// configuration file after "-c", in its "LogsDir", truncated at start, each line
// there after its date and time ("2024-05-01 10:00:00 "), and an error after "ERROR:".
//
// It builds for Windows too, where it is started directly (no wine) and records
// its streams as "NUL", "pipe:" or a file's path.

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
// Winsock before <windows.h>, which would bring in the older one.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// ---- What differs between the systems ----

#ifdef _WIN32
std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Text names paths in UTF-8 (the standard library would read it in the ANSI code page).
fs::path path_of(const std::string& text) { return fs::path(wide(text)); }

// Bytes in the ANSI code page, as UTF-8: what a narrow program's calls make of them.
std::string ansi_to_utf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return utf8(text);
}

long long own_pid() { return static_cast<long long>(::GetCurrentProcessId()); }

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return out;
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        const std::string entry = utf8(e);
        const auto eq = entry.find('=', 1);
        if (eq != std::string::npos) out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    ::FreeEnvironmentStringsW(block);
    return out;
}

// What a standard stream is connected to: "NUL", "pipe:", a file's path, or "".
std::string stream_target(int which) {
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE h = ::GetStdHandle(ids[which]);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
    switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE: return "pipe:";
    case FILE_TYPE_CHAR: {
        DWORD mode = 0;
        return ::GetConsoleMode(h, &mode) ? "console" : "NUL";
    }
    case FILE_TYPE_DISK: {
        wchar_t buf[4096];
        const DWORD n = ::GetFinalPathNameByHandleW(h, buf, 4096, FILE_NAME_NORMALIZED);
        return n > 0 && n < 4096 ? utf8(std::wstring_view(buf, n)) : std::string("file");
    }
    default: return "unknown";
    }
}

void put(int fd, std::string_view bytes) {
    HANDLE h = ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) return;
        bytes.remove_prefix(n);
    }
}

[[noreturn]] void sleep_forever() {
    while (true) ::Sleep(INFINITE);
}

struct FileIdentity {
    unsigned long long id = 0;
    unsigned long long links = 0;
};

// A regular file's identity and link count; nothing for anything else.
std::optional<FileIdentity> regular_file_identity(const fs::path& p) {
    HANDLE h =
        ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return FileIdentity{(static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        info.nNumberOfLinks};
}

// By its long name: a launcher starts a program past MAX_PATH by its short one
// ("\\?\C:\JEUX~1\…"), and the role is the long name's.
fs::path own_program() {
    std::wstring buf(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), 32768);
    if (n == 0 || n >= 32768) return fs::path();
    std::wstring long_name(32768, L'\0');
    const DWORD m = ::GetLongPathNameW(buf.c_str(), long_name.data(), 32768);
    if (m > 0 && m < 32768) {
        buf = long_name;
        n = m;
    }
    buf.resize(n);
    if (buf.starts_with(L"\\\\?\\") && !buf.starts_with(L"\\\\?\\UNC\\")) buf.erase(0, 4);
    return fs::path(buf);
}

// The arguments as the system passed them, in UTF-8.
std::vector<std::string> own_arguments() {
    std::vector<std::string> out;
    int count = 0;
    if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) out.push_back(utf8(args[i]));
        ::LocalFree(args);
    }
    return out;
}

using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { ::closesocket(s); }
bool start_sockets() {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
Socket accept_one(Socket fd) { return ::accept(fd, nullptr, nullptr); }
bool accept_goes_on() { return ::WSAGetLastError() == WSAECONNRESET; }
std::string socket_error() { return std::to_string(::WSAGetLastError()); }
#else
fs::path path_of(const std::string& text) { return fs::path(text); }

std::string ansi_to_utf8(std::string_view bytes) { return std::string(bytes); }

long long own_pid() { return static_cast<long long>(::getpid()); }

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string_view::npos) out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

// What a standard stream is connected to ("/dev/null", "pipe:[…]", a file).
std::string stream_target(int which) {
    std::error_code e;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(which), e).string();
}

// Raw writes: no buffering between the two streams, so their order is the order written.
void put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void sleep_forever() {
    while (true) ::pause();
}

struct FileIdentity {
    unsigned long long id = 0;
    unsigned long long links = 0;
};

std::optional<FileIdentity> regular_file_identity(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_nlink)};
}

fs::path own_program() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
bool start_sockets() { return true; }
Socket accept_one(Socket fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
bool accept_goes_on() { return errno == EINTR || errno == ECONNABORTED; }
std::string socket_error() { return std::strerror(errno); }
#endif

struct Context {
    fs::path exe;  // as started (argv[0])
    std::vector<std::string> args;
    // The arguments as a narrow program gets them (`main`'s argv): in the ANSI
    // code page on Windows, where the system makes them from the command line
    // (a character the code page lacks becomes "?" or a look-alike).
    std::vector<std::string> narrow_args;
    Json control = Json::object();

    fs::path beside(std::string_view suffix) const {
        return exe.parent_path() / (exe.filename().string() + std::string(suffix));
    }
    std::string text(const char* key, std::string fallback = {}) const {
        auto it = control.find(key);
        return it != control.end() && it->is_string() ? it->get<std::string>() : fallback;
    }
    long long number(const char* key, long long fallback) const {
        auto it = control.find(key);
        return it != control.end() && it->is_number_integer() ? it->get<long long>() : fallback;
    }
    bool flag(const char* key) const {
        auto it = control.find(key);
        return it != control.end() && it->is_boolean() && it->get<bool>();
    }
    std::string fault() const { return text("fault"); }
    int exit_code() const { return static_cast<int>(number("exit_code", 1)); }
};

// Environment variables worth recording: the ones the launcher sets for a peer.
bool recorded_variable(std::string_view name) { return name.starts_with("Anticheat_"); }

void record_call(const Context& ctx) {
    Json call = Json::object();
    call["pid"] = own_pid();
    call["args"] = ctx.args;
    std::error_code ec;
    call["cwd"] = fs::current_path(ec).string();
    Json env = Json::object();
    for (const auto& [name, value] : environment())
        if (recorded_variable(name)) env[name] = value;
    call["env"] = env;
    Json streams = Json::array();
    for (int fd = 0; fd < 3; ++fd) streams.push_back(stream_target(fd));
    call["streams"] = streams;
    std::ofstream(ctx.beside(".calls.jsonl"), std::ios::app) << call.dump() << '\n';
}

void sleep_ms(long long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Listens on 127.0.0.1:port; every connection is accepted and closed at once on
// a thread of its own, so probes never pile up in the backlog.
bool listen_local(std::uint16_t port) {
    // Tests of the fast tier bind no fixed port (tests/CMakeLists.txt).
    if (const char* tier = std::getenv("QRO_TEST_TIER"); tier && std::string_view(tier) == "fast") {
        put(2, "stand-in: a test of the fast tier had a server listen on " + std::to_string(port) +
                   "; its file belongs to the ports tier\n");
        return false;
    }
    if (!start_sockets()) return false;
#ifdef _WIN32
    Socket fd = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
    Socket fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    if (fd == kNoSocket) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        put(2, "stand-in: cannot listen on " + std::to_string(port) + ": " + socket_error() + "\n");
        close_socket(fd);
        return false;
    }
    std::thread([fd] {
        while (true) {
            Socket c = accept_one(fd);
            if (c != kNoSocket) close_socket(c);
            else if (!accept_goes_on()) return;
        }
    }).detach();
    return true;
}

// ---- What both servers share ----

// The double-quoted value of the key's line in a configuration text.
std::string conf_value(const std::string& text, std::string_view key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        const auto after = line.find_first_not_of(" \t", key.size());
        if (after == std::string::npos || line[after] != '=') continue;
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
    }
    return {};
}

// The configuration file given after "-c".
std::string config_text(const Context& ctx) {
    for (std::size_t i = 0; i + 1 < ctx.args.size(); ++i) {
        if (ctx.args[i] != "-c") continue;
        std::ifstream in(path_of(ctx.args[i + 1]));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return {};
}

// "2024-05-01 10:00:00 ", as the real servers' own logs start each line.
std::string log_stamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    char stamp[32] = {};
    if (t) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", t);
    return stamp;
}

// The server's own log, when its configuration names one: each line after its
// date and time, and "ERROR:" after them for what goes to standard error.
class ServerLog {
public:
    explicit ServerLog(const Context& ctx) {
        const std::string text = config_text(ctx);
        const std::string name = conf_value(text, "LogFile");
        if (!name.empty()) file_.open(path_of(conf_value(text, "LogsDir")) / path_of(name), std::ios::trunc);
    }
    // A line on standard output (1) or standard error (2), and in the log.
    void say(int fd, const std::string& line) {
        put(fd, line + "\n");
        note(fd, line);
    }
    // The reason of an early end, where the real servers write it: standard
    // error and the log, line by line ("reason" puts one line in their place).
    void reason(const Context& ctx, const std::vector<std::string>& lines) {
        const std::string given = ctx.text("reason");
        for (const auto& line : given.empty() ? lines : std::vector<std::string>{given}) {
            if (ctx.text("reason_to") != "log") put(2, line + "\n");
            note(2, line);
        }
    }

private:
    void note(int fd, const std::string& line) {
        if (file_) file_ << log_stamp() << (fd == 2 ? "ERROR:" : "") << line << '\n' << std::flush;
    }

    std::ofstream file_;
};

// ---- realmd.exe ----
// Faults: "exit_before_listening" (says why, then exits with exit_code), "never_listen",
// "killed_before_listening" (says what it is doing, as the real server does, then
// a kill ends it: SIGKILL, or on Windows a termination with exit_code).
// Its reason is the real server's on a login database of an older version: the
// error, the versions, then advice.
int run_realmd(const Context& ctx) {
    ServerLog log(ctx);
    log.say(1, "realmd: démarrage du serveur d'authentification");
    if (ctx.fault() == "exit_before_listening") {
        log.reason(
            ctx, {"The table `realmd_db_version` in your [REALMD] database indicates that this database is out "
                  "of date!",
                  "", "  [A] You have: --> `s2440_01_realmd.sql`", "", "  [B] You need: --> `s2459_01_realmd.sql`", "",
                  "You must apply all updates after [A] to [B] to use mangos with this database.",
                  "These updates are included in the sql/updates folder.",
                  "Please read the included [README] in sql/updates for instructions on updating."});
        return ctx.exit_code();
    }
    if (ctx.fault() == "killed_before_listening") {
        log.say(1, "Login Database total connections: 2");
#ifdef _WIN32
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(ctx.exit_code()));
#else
        ::kill(::getpid(), SIGKILL);
#endif
        sleep_forever();
    }
    sleep_ms(ctx.number("listen_delay_ms", 0));
    if (ctx.fault() == "never_listen") sleep_forever();
    if (!listen_local(3726)) return 3;
    sleep_forever();
}

// ---- mangosd.exe ----
// Prints loading lines on both streams, then "World initialized" (on standard
// error with "ready_stream": "stderr"), then listens on 8087 and reads console
// lines until "server shutdown 0" or the end of its input. Each line is noted
// in <name>.console.txt and, with the milliseconds since the epoch when it was
// read, in <name>.console-times.txt. The account commands act on the databases
// named in the configuration file after "-c", through Debian's client; as in the
// real server, whose world thread takes console commands at its next update and
// writes to the database asynchronously, they land later, in order, on a thread
// of their own ("account_delay_ms" after each was read, default 0), and all have
// landed before the program ends.
// Switches: "equipment_cache" (prints "Building equipment cache" while loading),
// "loading_delay_ms", "shutdown_delay_ms" (for "slow_shutdown"), "exit_delay_ms" (for "exit_while_loading").
// Faults: "exit_while_loading" (says why, then exits with exit_code), "never_ready", "never_listen",
// "exit_before_listening" (after the ready line), "ignore_shutdown", "slow_shutdown",
// "database_unreachable" (says it cannot connect to its world database, as the
// real server does, connection text included, then exits with exit_code).
// The connection texts "host;port;user;password;database" of the configuration file.
// The client is Debian's, or on Windows the installation's mariadb.exe (the tests'
// hand-over to Debian's under wine).
struct Databases {
    std::string login;
    std::string characters;
    fs::path client;
};

Databases read_databases(const Context& ctx) {
    const std::string text = config_text(ctx);
#ifdef _WIN32
    const fs::path client =
        fs::absolute(ctx.exe).parent_path().parent_path() / "Database" / "mariadb" / "bin" / "mariadb.exe";
#else
    const fs::path client = "/usr/bin/mariadb";
#endif
    return {conf_value(text, "LoginDatabaseInfo"), conf_value(text, "CharacterDatabaseInfo"), client};
}

long long epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (separator != ' ' || !part.empty()) parts.push_back(part);
    return parts;
}

std::string quoted(std::string text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Runs the statements with the client on the database of `info`.
#ifdef _WIN32
void run_sql(const fs::path& client, const std::string& info, const std::string& sql) {
    const auto parts = split(info, ';');
    if (parts.size() != 5) return;
    std::wstring line = L"\"" + client.wstring() + L"\"";
    // The tests' mariadb.exe reads no option file of its own accord.
    for (const std::string& arg : {std::string("-h"), parts[0], std::string("-P"), parts[1], std::string("-u"),
                                   parts[2], "-p" + parts[3], std::string("-D"), parts[4], std::string("-e"), sql}) {
        // Quoted as the command-line parser reads it back.
        line += L" \"";
        std::size_t backslashes = 0;
        for (wchar_t c : wide(arg)) {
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
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(client.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                         &startup, &started)) {
        ::WaitForSingleObject(started.hProcess, INFINITE);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
}
#else
void run_sql(const fs::path& client, const std::string& info, const std::string& sql) {
    const auto parts = split(info, ';');
    if (parts.size() != 5) return;
    std::vector<std::string> args = {client.string(), "--no-defaults", "-h", parts[0], "-P", parts[1], "-u",
                                     parts[2],        "-p" + parts[3], "-D", parts[4], "-e", sql};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
}
#endif

// "account create|set gmlevel|set addon|set password|delete" as the server's console takes them.
void run_account_command(const Databases& db, const std::string& line) {
    const auto words = split(line, ' ');
    if (words.size() < 3 || words[0] != "account") return;
    const std::string name = words[1] == "set" && words.size() > 3 ? quoted(upper(words[3])) : quoted(upper(words[2]));
    if (words[1] == "create" && words.size() >= 4) {
        run_sql(db.client, db.login,
                "INSERT INTO account (username, v, s, expansion) VALUES (" + name + ", " + quoted(words[3]) +
                    ", 'sel', 0)");
    } else if (words[1] == "set" && words.size() >= 5 && words[2] == "gmlevel") {
        run_sql(db.client, db.login, "UPDATE account SET gmlevel=" + quoted(words[4]) + " WHERE username=" + name);
    } else if (words[1] == "set" && words.size() >= 5 && words[2] == "addon") {
        run_sql(db.client, db.login, "UPDATE account SET expansion=" + quoted(words[4]) + " WHERE username=" + name);
    } else if (words[1] == "set" && words.size() >= 6 && words[2] == "password") {
        // As the real server, a new salt with every change, the same password included.
        static int changes = 0;
        run_sql(db.client, db.login,
                "UPDATE account SET v=" + quoted(words[4]) + ", s=" +
                    quoted(std::to_string(epoch_ms()) + "-" + std::to_string(++changes)) + " WHERE username=" + name);
    } else if (words[1] == "delete") {
        const auto characters = split(db.characters, ';');
        const auto login = split(db.login, ';');
        if (characters.size() == 5 && login.size() == 5)
            run_sql(db.client, db.characters,
                    "DELETE c FROM characters c JOIN " + login[4] +
                        ".account a ON a.id=c.account WHERE a.username=" + name);
        run_sql(db.client, db.login, "DELETE FROM account WHERE username=" + name);
    }
}

// Applies the account commands in the order they were read, each once its delay has passed.
class AccountCommands {
public:
    AccountCommands(Databases databases, std::chrono::milliseconds delay)
        : databases_(std::move(databases)), delay_(delay), worker_([this] { run(); }) {}
    ~AccountCommands() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    void add(const std::string& line) {
        {
            std::lock_guard lock(mutex_);
            pending_.emplace_back(std::chrono::steady_clock::now() + delay_, line);
        }
        changed_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return ending_ || !pending_.empty(); });
            if (pending_.empty()) return;
            auto [due, line] = pending_.front();
            pending_.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(due);
            run_account_command(databases_, line);
            lock.lock();
        }
    }

    Databases databases_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> pending_;
    bool ending_ = false;
    std::thread worker_;  // last: it starts once the rest is ready
};

// The folder the real server looks in for its maps: DataDir ("./" without
// one), ending with a separator.
std::string data_path(const Context& ctx) {
    std::string data = conf_value(config_text(ctx), "DataDir");
    if (data.empty()) data = "./";
    if (!data.ends_with('/') && !data.ends_with('\\')) data += '/';
    return data;
}

int run_mangosd(const Context& ctx) {
    const std::string fault = ctx.fault();
    ServerLog log(ctx);
    log.say(1, "CMaNGOS stand-in: chargement du monde");
    if (fault == "database_unreachable") {
        const std::string info = conf_value(config_text(ctx), "WorldDatabaseInfo");
        const std::string host = info.substr(0, info.find(';'));
        log.say(1, "World Database total connections: 2");
        // The first line ends with a line feed of its own, as the real one does.
        log.reason(ctx, {"Could not connect to MySQL database at " + host + ": Can't connect to server on '" + host +
                             "' (111)\n",
                         "Cannot connect to world database " + info});
        return ctx.exit_code();
    }
    put(1, "\n");
    put(1, "   \t\r\n");
    put(2, "Chargement des cartes\r\n");
    put(1, "Caract\xE8re invalide ici\n");
    put(2, "\n");
    put(1, std::string(20000, 'x') + "\n");
    if (ctx.flag("equipment_cache")) put(1, "PlayerBots: Building equipment cache...\n");
    if (fault == "exit_while_loading") {
        sleep_ms(ctx.number("exit_delay_ms", 0));
        const std::string data = data_path(ctx);
        log.reason(ctx,
                   {"Correct *.map files not found in path '" + data + "maps' or *.vmtree/*.vmtile files in '" + data +
                    "vmaps'. Please place *.map and vmap files in appropriate directories or correct the DataDir "
                    "value in the mangosd.conf file."});
        return ctx.exit_code();
    }
    sleep_ms(ctx.number("loading_delay_ms", 0));
    if (fault != "never_ready") log.say(ctx.text("ready_stream") == "stderr" ? 2 : 1, "World initialized in 1 seconds");
    if (fault == "exit_before_listening") return ctx.exit_code();
    sleep_ms(ctx.number("listen_delay_ms", 0));
    if (fault != "never_listen" && !listen_local(8087)) return 3;

    // Line feeds alone, as the lines came (no CRLF on Windows).
    const fs::path transcript = ctx.beside(".console.txt");
    AccountCommands accounts(read_databases(ctx), std::chrono::milliseconds(ctx.number("account_delay_ms", 0)));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::ofstream(transcript, std::ios::app | std::ios::binary) << line << '\n';
        std::ofstream(ctx.beside(".console-times.txt"), std::ios::app | std::ios::binary)
            << epoch_ms() << ' ' << line << '\n';
        accounts.add(line);
        if (line == "server shutdown 0" && fault != "ignore_shutdown") {
            if (fault == "slow_shutdown") sleep_ms(ctx.number("shutdown_delay_ms", 3000));
            put(1, "Halting process...");  // the last line has no line feed
            return 0;
        }
    }
    std::ofstream(transcript, std::ios::app | std::ios::binary) << "<fin de l'entrée>\n";
    if (fault == "ignore_shutdown") sleep_forever();
    return 0;
}

// ---- WoW.exe (the game client, started through wine) ----
// Runs until killed, or for "run_ms", then exits with "exit_code" (default 0).
int run_game_client(const Context& ctx) {
    if (ctx.number("run_ms", -1) < 0) sleep_forever();
    sleep_ms(ctx.number("run_ms", 0));
    return static_cast<int>(ctx.number("exit_code", 0));
}

// ---- ad.exe, vmap_extractor.exe, vmap_assembler.exe, MoveMapGen.exe ----
// At start a tool notes in <name>.seen.jsonl the files of the view it was given
// (ad.exe: the folder after -i; vmap_extractor.exe: the folder after -d), each with
// its inode and link count, and whether the movement-map marker exists under its
// working folder. Then it prints, creates files and exits.
// Switches: "print" (lines printed "print_interval_ms" apart), "lines" (that many
// progress lines at once), "invalid_utf8" (a line with an invalid byte), "create"
// ({"folder": count}: empty files made under the working folder), "run_ms",
// "exit_code" (default 0), "echo_argument" (first prints that argument, counted
// from 0, as it got its bytes), "narrow_arguments" (below).
// With "narrow_arguments" it reads its arguments as the real tools do, narrow
// programs: in the ANSI code page, every path opened through it. One holding a
// separator is a path whose folder must exist, else the tool ends with code 7,
// as the real ones end when they cannot open their input or output.
// ad.exe copies the paths after -i and -o into buffers of 128 bytes, their end
// included: a longer one ends it with code 9 (the real one overflows them).
int run_data_tool(const Context& ctx) {
    if (ctx.exe.filename() == "ad.exe") {
        for (std::size_t i = 0; i + 1 < ctx.narrow_args.size(); ++i) {
            if ((ctx.narrow_args[i] == "-i" || ctx.narrow_args[i] == "-o") && ctx.narrow_args[i + 1].size() >= 128) {
                put(2, "chemin trop long : " + ctx.narrow_args[i + 1] + "\n");
                return 9;
            }
        }
    }
    if (ctx.flag("narrow_arguments")) {
        for (const auto& arg : ctx.args) {
            if (arg.find_first_of("/\\") == std::string::npos) continue;
            std::error_code ec;
            if (!fs::is_directory(path_of(arg).parent_path(), ec)) {
                put(2, "impossible d'ouvrir " + arg + "\n");
                return 7;
            }
        }
    }
    if (const long long echoed = ctx.number("echo_argument", -1);
        echoed >= 0 && static_cast<std::size_t>(echoed) < ctx.narrow_args.size())
        put(1, ctx.narrow_args[static_cast<std::size_t>(echoed)] + "\n");
    Json seen = Json::object();
    fs::path view;
    for (std::size_t i = 0; i + 1 < ctx.args.size(); ++i)
        if (ctx.args[i] == "-i" || ctx.args[i] == "-d") view = path_of(ctx.args[i + 1]);
    if (!view.empty()) {
        Json files = Json::object();
        std::error_code ec;
        for (fs::recursive_directory_iterator it(view, ec), end; !ec && it != end; it.increment(ec)) {
            const auto identity = regular_file_identity(it->path());
            if (!identity) continue;
            files[it->path().lexically_relative(view).generic_string()] = {{"inode", identity->id},
                                                                           {"links", identity->links}};
        }
        seen["view"] = files;
    }
    std::error_code ec;
    seen["marker"] = fs::exists(fs::path("mmaps") / ".generation-en-cours", ec);
    std::ofstream(ctx.beside(".seen.jsonl"), std::ios::app) << seen.dump() << '\n';

    if (auto it = ctx.control.find("print"); it != ctx.control.end() && it->is_array()) {
        bool first = true;
        for (const auto& line : *it) {
            if (!first) sleep_ms(ctx.number("print_interval_ms", 0));
            first = false;
            put(1, line.get<std::string>() + "\n");
        }
    }
    for (long long i = 0; i < ctx.number("lines", 0); ++i)
        put(1, "progression " + std::to_string(i + 1) + "/" + std::to_string(ctx.number("lines", 0)) + "\n");
    if (ctx.flag("invalid_utf8")) put(1, "octet \xFF invalide\n");

    if (auto it = ctx.control.find("create"); it != ctx.control.end() && it->is_object()) {
        for (const auto& [folder, count] : it->items()) {
            fs::create_directories(path_of(folder));
            for (long long i = 0; i < count.get<long long>(); ++i)
                std::ofstream(path_of(folder) / ("f" + std::to_string(i) + ".bin"));
        }
    }
    sleep_ms(ctx.number("run_ms", 0));
    return static_cast<int>(ctx.number("exit_code", 0));
}

// ---- heidisql.exe ----
// The SQL tool: its start is recorded like any other; it exits at once.
int run_sql_tool(const Context&) { return 0; }

int run_as(Context ctx);

// ---- wine ----
// Runs the Windows program given as first argument as the role of its file name,
// with the other arguments; that program's records and control file lie beside it.
int run_wine(const Context& ctx) {
    if (ctx.args.empty()) return 126;
    Context inner;
    inner.exe = path_of(ctx.args.front());
    inner.args.assign(ctx.args.begin() + 1, ctx.args.end());
    inner.narrow_args = inner.args;
    return run_as(std::move(inner));
}

using Role = int (*)(const Context&);

struct RoleEntry {
    std::string_view name;
    Role run;
};

// One entry per peer the stand-in plays, by the file name it is installed as.
constexpr RoleEntry kRoles[] = {
    {"realmd.exe", run_realmd},
    {"mangosd.exe", run_mangosd},
    {"wine", run_wine},
    {"WoW.exe", run_game_client},
    {"heidisql.exe", run_sql_tool},
    {"ad.exe", run_data_tool},
    {"vmap_extractor.exe", run_data_tool},
    {"vmap_assembler.exe", run_data_tool},
    {"MoveMapGen.exe", run_data_tool},
};

// Reads the control file beside the program, records the start and plays the role.
int run_as(Context ctx) {
    if (std::ifstream in(ctx.beside(".control.json")); in) {
        std::stringstream text;
        text << in.rdbuf();
        ctx.control = Json::parse(text.str(), nullptr, false);
        if (!ctx.control.is_object()) {
            put(2, "stand-in: invalid control file\n");
            return 125;
        }
    }
    if (ctx.flag("narrow_arguments"))
        for (std::size_t i = 0; i < ctx.args.size() && i < ctx.narrow_args.size(); ++i)
            ctx.args[i] = ansi_to_utf8(ctx.narrow_args[i]);
    const std::string name = ctx.exe.filename().string();
    // Recorded whatever the name: a program the test names after itself too.
    record_call(ctx);
    for (const auto& role : kRoles)
        if (role.name == name) return role.run(ctx);
    put(2, "stand-in: unknown role " + name + "\n");
    return 126;
}

}  // namespace

#ifdef _WIN32
// The role is the name this copy is installed as.
int main(int argc, char** argv) {
    Context ctx;
    ctx.exe = own_program();
    ctx.args = own_arguments();
    for (int i = 1; i < argc; ++i) ctx.narrow_args.emplace_back(argv[i]);
    return run_as(std::move(ctx));
}
#else
int main(int argc, char** argv) {
    Context ctx;
    ctx.exe = argc > 0 ? fs::path(argv[0]) : fs::path();
    // Started by a bare name (wine found on PATH): the files lie beside this copy.
    if (!ctx.exe.has_parent_path()) ctx.exe = own_program().parent_path() / ctx.exe;
    for (int i = 1; i < argc; ++i) ctx.args.emplace_back(argv[i]);
    ctx.narrow_args = ctx.args;
    return run_as(std::move(ctx));
}
#endif
