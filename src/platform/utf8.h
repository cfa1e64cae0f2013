#pragma once
// UTF-8 validity and repair. The platform layer needs them to turn system text
// (environment, file names) into the program's UTF-8; and paths from that text.
//
// Text becomes a path only through `utf8_path`: on Windows the standard library
// reads a narrow `std::string` in the ANSI code page (and `path::string()` writes
// UTF-8), so a root, client folder or file name with accents would change on the
// way. Code-page manifests do not help there: MinGW's C runtime converts byte for
// byte.
//
// A path becomes text through `path_text`: `path::string()` throws on Windows for
// a name holding an unpaired surrogate, as the system allows, so it is kept for
// paths built from text. Such a name, and bytes that are not UTF-8 on POSIX, show
// as U+FFFD. Where the text must name the file again (`exact_path_text`), such a
// name is left out of the patch, AddOn and backup lists, refused by the MPQ build
// and by the Windows pickers; the tree copy keeps it as it is. Zip archives are
// opened and extracted in the system's own characters too (the writer and the
// extracted files over `create_file_stream`, the reader over `ReadOnlyFile`).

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

// A path as the player reads it (the window, notices, the log): its text with
// the system's own separator, whichever one it was written with, so that
// "UserData/Sauvegardes" reads "UserData\Sauvegardes" on Windows.
std::string shown_path(const std::filesystem::path& path);
// The same for a path written as text with "/" (a name relative to a folder:
// "frFR/patch-frFR-3.MPQ", "Client/").
std::string shown_path_text(std::string_view path);

}  // namespace qro::platform
