#pragma once
// The player's words for the common errors. The C runtime's texts are English
// ("Is a directory"), and so are the system's on an English Windows and under
// wine, in a window that speaks French.

#include <optional>
#include <string_view>
#include <system_error>

namespace qro::platform {

// Nothing for an error that has no words here: its own text is said then.
//
// Error texts become text through `error_text`: on Windows the standard
// library's `error_code::message()` and `system_error::what()` give the system's
// text in the ANSI code page (`FormatMessageA`), which the log and the window
// would show broken; the platform asks the system for its UTF-16 text. The common
// errors of the system and of the C library are said in French on both systems
// (`errno_text` among them); the others in the system's own words.
std::optional<std::string_view> french_error_text(std::errc error);

}  // namespace qro::platform
