// The child program of the Windows platform tests, by its first argument:
//   report ARGS…   prints its folder, QRO_A, each argument on a line, then
//                  "got " and the first line of its input; "oops" on its errors
//   exit N         ends with code N
//   sleep MS       sleeps, then ends with 0
//   lines          prints "a\r\n", an empty line, 20000 "x" and "last" without line end
//   window         prints whether it has a console window ("window" or "none")
//   launcher MODE  starts "sleep 60000" through the platform layer (MODE "outlives":
//                  outside the job; MODE "game" FOLDER: the game client of that
//                  folder as the launcher starts it; "server" ROOT: the login server
//                  of that installation; "tool" EXE: that extraction tool), prints
//                  the child's id and its start note, then sleeps
//   lock FILE      takes the lock of FILE, starts "sleep 60000" outside the job,
//                  prints the child's id (0 when the lock was not taken), then sleeps
//   writer FILE    replaces FILE through the platform layer over and over, with
//                  4 MiB of one letter that changes each time, printing each count
//   cat FILE       prints the file's bytes
//   fill N         prints N bytes of lines "zzzzzzzz"
//   input          prints the bytes of its input
//   arguments ARGS…  prints its arguments as the program reads them, one a line
//   narrow-read CONF KEY REST   reads as the servers do, through the narrow calls of
//                  the C runtime (ANSI code page): the path of KEY = "…" (or
//                  KEY="…", as MariaDB's option files write it) in the
//                  configuration file CONF, then prints the file at that path + REST
//   narrow-write CONF KEY       the same, and creates the file at the path of KEY
//   mariadbd MS    after MS milliseconds opens MariaDB's shutdown event, as the
//                  server does, and ends with 0 once it is set (3 after a minute)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "client/configuration.h"
#include "client/tools.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "server/login_server.h"
#include "shared/channel.h"

namespace {

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qro::platform;
    // Bytes as written: no carriage returns added.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "mariadbd" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
        const std::wstring name = L"MySQLShutdown" + std::to_wstring(::GetCurrentProcessId());
        const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        return event && ::WaitForSingleObject(event, 60000) == WAIT_OBJECT_0 ? 0 : 3;
    }
    if (mode == "report") {
        wchar_t cwd[MAX_PATH];
        ::GetCurrentDirectoryW(MAX_PATH, cwd);
        say(std::filesystem::path(cwd).string() + "\n");
        say(get_env("QRO_A").value_or(EnvValue{"(absent)", true}).text + "\n");
        // The arguments as the system passed them, in UTF-8.
        int count = 0;
        wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        for (int i = 2; i < count; ++i) say("[" + std::filesystem::path(wide[i]).string() + "]\n");
        ::LocalFree(wide);
        std::string line;
        std::getline(std::cin, line);
        say("got " + line + "\n");
        std::fputs("oops\n", stderr);
        return 0;
    }
    if (mode == "exit" && argc > 2) return static_cast<int>(std::stoul(argv[2]));
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(argv[2])));
        return 0;
    }
    if (mode == "lines") {
        say("a\r\n\n" + std::string(20000, 'x') + "\nlast");
        return 0;
    }
    if (mode == "window") {
        say(::GetConsoleWindow() ? "window\n" : "none\n");
        return 0;
    }
    if (mode == "launcher" && argc > 2) {
        SpawnRequest launch;
        launch.program = executable_path().value();
        launch.args = {"sleep", "60000"};
        if (std::string(argv[2]) == "outlives") launch.at_launcher_end = LauncherEnd::LeavesIt;
        const std::string kind = argv[2];
        auto [lines, unread] = qro::shared::make_line_channel();
        auto child = kind == "game" && argc > 3 ? qro::client::spawn_game_client(argv[3])
                                                : kind == "server" && argc > 3
                         ? [&]() -> qro::Result<Child> {
            QRO_TRY_ASSIGN(auto&& server, qro::server::spawn_login_server(argv[3]));
            return std::move(server).take();
        }()
            : kind == "tool" && argc > 3 ? qro::client::spawn_tool("ad", argv[3], {}, {}, lines)
                                         : spawn(launch);
        if (!child) return 2;
        say(std::to_string(child->id()) + " " + child->start_note() + "\n");
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (mode == "lock" && argc > 2) {
        auto lock = FileLock::try_lock(argv[2]);
        SpawnRequest launch;
        launch.program = executable_path().value();
        launch.args = {"sleep", "60000"};
        launch.at_launcher_end = LauncherEnd::LeavesIt;
        auto child = spawn(launch);
        if (!child) return 2;
        say(std::to_string(lock && *lock ? child->id() : 0) + "\n");
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (mode == "cat" && argc > 2) {
        std::ifstream in(std::filesystem::path(argv[2]), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        say(bytes.str());
        return in ? 0 : 1;
    }
    if (mode == "fill" && argc > 2) {
        std::string lines;
        while (lines.size() < std::stoul(argv[2])) lines += "zzzzzzzz\n";
        lines.resize(std::stoul(argv[2]));
        say(lines);
        return 0;
    }
    if (mode == "arguments") {
        for (const auto& arg : program_arguments(argc, argv)) say(arg + "\n");
        return 0;
    }
    if (mode == "input") {
        std::ostringstream bytes;
        bytes << std::cin.rdbuf();
        say(bytes.str());
        return 0;
    }
    if ((mode == "narrow-read" && argc > 4) || (mode == "narrow-write" && argc > 3)) {
        // argv, the configuration's bytes and fopen: all narrow, as the servers' are.
        std::FILE* conf = std::fopen(argv[2], "rb");
        if (!conf) return 2;
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, conf)) > 0;) text.append(buffer, n);
        std::fclose(conf);
        // The servers' form, KEY = "…", or MariaDB's, KEY="…" with backslash escapes.
        std::string start = std::string("\n") + argv[3] + " = \"";
        auto at = text.find(start);
        const bool escapes = at == std::string::npos;
        if (escapes) at = text.find(start = std::string("\n") + argv[3] + "=\"");
        if (at == std::string::npos) return 3;
        std::string value;
        for (auto i = at + start.size(); i < text.size() && text[i] != '"'; ++i)
            value += escapes && text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
        if (mode == "narrow-write") {
            std::FILE* made = std::fopen(value.c_str(), "wb");
            if (!made) return 4;
            std::fputs("1234", made);
            std::fclose(made);
            say("ok");
            return 0;
        }
        std::FILE* file = std::fopen((value + argv[4]).c_str(), "rb");
        if (!file) return 4;
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) say(std::string(buffer, n));
        std::fclose(file);
        return 0;
    }
    if (mode == "writer" && argc > 2) {
        const std::filesystem::path target = std::filesystem::path(argv[2]);
        for (int n = 0;; ++n) {
            if (!write_file_replacing(target, std::string(4 << 20, static_cast<char>('a' + n % 26)))) return 3;
            say(std::to_string(n) + "\n");
        }
    }
    return 64;
}
