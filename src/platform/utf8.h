#pragma once
// UTF-8 validity and repair. The platform layer needs them to turn system text
// (environment, file names) into the program's UTF-8; and paths from that text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qro::platform {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// The path the program's UTF-8 text names. Text becomes a path only through this:
// on Windows the standard library reads a narrow string in the ANSI code page
// (while `path::string()` gives UTF-8), so a name with accents would change on
// the way. POSIX takes the bytes as they are; Windows reads invalid UTF-8 as U+FFFD.
std::filesystem::path utf8_path(std::string_view utf8);

// The text of a path, for display and messages; never fails. A Windows file name
// may hold an unpaired surrogate, which no UTF-8 text carries (and for which the
// standard library's `path::string()` throws): it shows as U+FFFD, as do bytes
// that are not UTF-8 on POSIX. Such a text never names the file again.
std::string path_text(const std::filesystem::path& path);
// The UTF-8 text that names exactly this path (`utf8_path` gives the path back);
// nothing when there is none. For names that must stay exact: entries that a
// command names by their text, names written into an archive.
std::optional<std::string> exact_path_text(const std::filesystem::path& path);

}  // namespace qro::platform
