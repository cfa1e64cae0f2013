#pragma once
// Facts about the running program and the machine.
//
// Text in the forms the other programs read. A line of the world server's output
// that is not valid UTF-8 is read in the console's code page
// (`console_text_to_utf8`: Windows-1252 here, the console's OEM code page on
// Windows); console lines go to it in that code page too (`utf8_to_console_text`).
// A line of a client-data tool that is not UTF-8 is read in the ANSI code page on
// Windows, in which the tools print the paths they were given
// (`ansi_text_to_utf8`), and shows U+FFFD here. The servers read their
// configuration and open its paths through the ANSI code page: their paths (`-c`
// and the others, `DataDir`, `LogsDir`, `PidFile`) are written in it, or as the
// short (8.3) name where it lacks a character (`narrow_path`); an installation
// folder with neither is named by the verification, which then refuses to start.
// The client-data tools and MariaDB's programs read the same way: their path
// arguments (`-i`, `-o`, `--workdir` …; `--defaults-file`, `--datadir`,
// `--defaults-extra-file`, `--result-file`) and the paths of `my.ini` take that
// form too (`client::tool_path`, `database::mariadb_path_argument`). `ad.exe`
// copies `-i` and `-o` into buffers of 128 bytes: a longer path goes relative to
// its working folder `Server/Data`, or by its short name, and where none fits the
// step is refused before it runs, naming the folder. The program reads its own
// arguments from the system's UTF-16 command line (`program_arguments`).
//
// The processor count may be unknown; the movement-map generator then gets 2
// threads. Its threads differ on purpose: processors minus 2 during the first
// extraction, half of them for a later background generation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shared/result.h"

namespace qro::platform {

Result<std::filesystem::path> executable_path();

// The program's arguments in UTF-8, its path first. Windows gives `main` its
// arguments in the ANSI code page, which changes or loses every character it
// lacks: there they are read from the command line as the system holds it.
std::vector<std::string> program_arguments(int argc, char** argv);

struct EnvValue {
    std::string text;    // UTF-8; invalid sequences replaced by U+FFFD
    bool valid_unicode;  // false when something had to be replaced
};
std::optional<EnvValue> get_env(const std::string& name);

// The processors the system makes available; nothing when it cannot say.
std::optional<unsigned> processor_count();

// Text the servers write that is not valid UTF-8 is in the console's code page
// (Windows-1252 on this system, the console's OEM code page on Windows); as UTF-8.
std::string console_text_to_utf8(std::string_view bytes);
// The other way: UTF-8 text as the servers read their console. Windows programs
// read it in the console's OEM code page (a character it lacks becomes the
// code page's nearest or "?"); here the text goes as it is.
std::string utf8_to_console_text(std::string_view utf8);

// Text a program wrote through the narrow calls of the C runtime (the extraction
// tools printing the paths they were given): UTF-8 as it is, else in the ANSI code
// page on Windows. Here such bytes are no text and show as U+FFFD.
std::string ansi_text_to_utf8(std::string_view bytes);

// The text of an error code in UTF-8, as every text of the program. On Windows
// the standard library's `message()` (and so `system_error::what()`) gives the
// system's text in the ANSI code page (FormatMessageA), which the log and the
// window would show broken: errors become text through this alone.
std::string error_text(const std::error_code& error);
// The same for an errno value of the C runtime.
inline std::string errno_text(int error) { return error_text(std::error_code(error, std::generic_category())); }

// A path as a program that reads paths through the ANSI code page (the C
// runtime's narrow calls, as the servers do) can be given it.
struct NarrowPath {
    std::filesystem::path path;  // the same file, by a name every character of which that code page holds
    std::string text;            // that name in the code page, "/" between folders
};
// On Windows the path itself when the ANSI code page holds every character of
// it, else its short (8.3) form when that exists and the code page holds it (the
// short form of its nearest existing folder for a file not made yet); nothing
// when neither does. Elsewhere programs read the path's bytes as they are.
std::optional<NarrowPath> narrow_path(const std::filesystem::path& path);
// The short (8.3) form alone, as `narrow_path` gives it: on Windows where the
// volume keeps short names; nothing elsewhere.
std::optional<NarrowPath> short_narrow_path(const std::filesystem::path& path);

// Minutes to add to local time to get UTC at the given instant (west of UTC is
// positive), as the Windows time-zone bias counts.
std::int32_t local_time_bias_minutes(std::int64_t unix_seconds);

}  // namespace qro::platform
