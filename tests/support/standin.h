#pragma once
// The stand-in program that plays the outside programs (servers, …) in tests:
// installing it under a peer's name, choosing its behaviour, reading what it saw.
// One program (tests/standin/standin.cpp) plays the servers, extractors, the game
// client, HeidiSQL and `wine` by the name it is installed as. It builds for
// Windows too, where it reads its arguments from the system's UTF-16 command
// line, or, with the switch `narrow_arguments`, as the real client-data tools do:
// narrow, in the ANSI code page, a path argument whose folder it cannot find
// ending it with code 7.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/json.h"

namespace qro::test {

// The stand-in program built with the tests.
std::filesystem::path standin_program();

// Copies the stand-in to `exe` (creating its folder), ready to run.
void install_standin(const std::filesystem::path& exe);

// An installation root with the login and world servers played by the stand-in:
// Server/mangos-tbc/{realmd,mangosd}.exe, hand-written files in Server/Config
// (their own logs Realmd.log and Server.log in Logs/server), and Logs/server.
void install_standin_servers(const std::filesystem::path& root);
std::filesystem::path realmd_exe(const std::filesystem::path& root);
std::filesystem::path mangosd_exe(const std::filesystem::path& root);

// Behaviour switches read by the stand-in installed as `exe` when it starts.
void write_standin_control(const std::filesystem::path& exe, const util::Json& control);

// One start of the stand-in installed as `exe`.
struct StandinCall {
    std::int64_t pid = 0;
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> env;  // the variables it records
    std::vector<std::string> streams;        // standard input, output, error: "/dev/null", "pipe:[…]", …
};
// How the stand-in records a stream connected to nothing.
#ifdef _WIN32
inline constexpr const char* kNullStream = "NUL";
#else
inline constexpr const char* kNullStream = "/dev/null";
#endif
std::vector<StandinCall> read_standin_calls(const std::filesystem::path& exe);

// What the client-data tool installed as `exe` found at each start: "view"
// (relative name -> "inode", "links") and "marker".
std::vector<util::Json> read_standin_seen(const std::filesystem::path& exe);

// The console lines the stand-in installed as `exe` has read so far.
std::string read_standin_console(const std::filesystem::path& exe);
// The same lines, each with the milliseconds since the epoch when it was read.
std::vector<std::pair<std::int64_t, std::string>> read_standin_console_times(const std::filesystem::path& exe);

// Processes now running the program file `exe` (zombies excluded).
std::vector<std::int64_t> running_pids_of(const std::filesystem::path& exe);

}  // namespace qro::test
