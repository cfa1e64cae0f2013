#include "support/standin.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/process_list.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

// The suffix follows the whole file name, extension included: /x/realmd.exe with ".calls.jsonl"
// gives /x/realmd.exe.calls.jsonl, so each installed copy has side files of its own.
fs::path beside(const fs::path& exe, const char* suffix) {
    return exe.parent_path() / (exe.filename().string() + suffix);
}

}  // namespace

fs::path standin_program() { return QRO_STANDIN_PATH; }

void install_standin(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    // overwrite_existing lets a test install again over an earlier copy; replace then sets exactly
    // these permissions, whatever the copied file carried.
    fs::copy_file(standin_program(), exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

fs::path realmd_exe(const fs::path& root) { return root / "Server" / "mangos-tbc" / "realmd.exe"; }
fs::path mangosd_exe(const fs::path& root) { return root / "Server" / "mangos-tbc" / "mangosd.exe"; }

void install_standin_servers(const fs::path& root) {
    install_standin(realmd_exe(root));
    install_standin(mangosd_exe(root));
    // The servers are started with these; the stand-in reads only where its own log goes.
    const fs::path logs = root / "Logs" / "server";
    // The bot configs only have to exist; the server configs point LogsDir at Logs/server, written
    // with generic_string so the path has forward slashes on Windows too.
    for (const char* conf : {"ahbot.conf", "aiplayerbot.conf"})
        write_file(root / "Server" / "Config" / conf, "# fichier de test\n");
    for (auto [conf, log] : {std::pair{"realmd.conf", "Realmd.log"}, std::pair{"mangosd.conf", "Server.log"}})
        write_file(root / "Server" / "Config" / conf,
                   "LogsDir = \"" + logs.generic_string() + "\"\nLogFile = \"" + log + "\"\n");
    // The folder the configs name is created here, since nothing has been written into it yet.
    fs::create_directories(logs);
}

void write_standin_control(const fs::path& exe, const util::Json& control) {
    write_file(beside(exe, ".control.json"), control.dump());
}

std::vector<StandinCall> read_standin_calls(const fs::path& exe) {
    std::vector<StandinCall> calls;
    // A file that does not exist opens as a failed stream and gives no lines: an empty list when
    // the copy never ran.
    std::ifstream in(beside(exe, ".calls.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        // The last argument turns exceptions off, so a bad line comes back as a value that is not
        // an object and the throw below reports it with its text.
        auto j = util::Json::parse(line, nullptr, false);
        if (!j.is_object()) throw std::runtime_error("stand-in record unreadable: " + line);
        StandinCall call;
        // Keys that are absent take these defaults (pid 0, empty lists and strings) rather than
        // failing.
        call.pid = j.value("pid", 0LL);
        call.args = j.value("args", std::vector<std::string>{});
        call.cwd = j.value("cwd", std::string());
        call.env = j.value("env", std::map<std::string, std::string>{});
        call.streams = j.value("streams", std::vector<std::string>{});
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<util::Json> read_standin_seen(const fs::path& exe) {
    std::vector<util::Json> seen;
    std::ifstream in(beside(exe, ".seen.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        auto j = util::Json::parse(line, nullptr, false);
        if (!j.is_object()) throw std::runtime_error("stand-in record unreadable: " + line);
        seen.push_back(std::move(j));
    }
    return seen;
}

std::string read_standin_console(const fs::path& exe) { return read_file(beside(exe, ".console.txt")); }

std::vector<std::pair<std::int64_t, std::string>> read_standin_console_times(const fs::path& exe) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    std::istringstream in(read_file(beside(exe, ".console-times.txt")));
    // Each line is the milliseconds, one separator, then the text: "1500 hello" gives (1500,
    // "hello"), as substr(1) drops the separator. Reading stops at the first line that does not
    // begin with a number.
    std::int64_t ms = 0;
    std::string line;
    while (in >> ms && std::getline(in, line)) out.emplace_back(ms, line.empty() ? line : line.substr(1));
    return out;
}

#ifdef _WIN32
std::vector<std::int64_t> running_pids_of(const fs::path& exe) {
    std::vector<std::int64_t> pids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // When no snapshot can be taken the list is empty, the same as no copy running.
    if (snapshot == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (platform::process_runs_image(entry.th32ProcessID, exe)) pids.push_back(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return pids;
}
#else
std::vector<std::int64_t> running_pids_of(const fs::path& exe) {
    std::vector<std::int64_t> pids;
    std::error_code ec;
    // The exe links in /proc hold resolved paths, so the installed path is resolved the same way
    // before comparing.
    const fs::path target = fs::weakly_canonical(exe, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e;
        // The link of a zombie cannot be read, so the error check leaves zombies out.
        fs::path running = fs::read_symlink(entry.path() / "exe", e);
        if (!e && running == target) pids.push_back(std::stoll(name));
    }
    return pids;
}

#endif

}  // namespace qro::test
