#pragma once
// The player's words for the common errors. The C runtime's texts are English
// ("Is a directory"), and so are the system's on an English Windows and under
// wine, in a window that speaks French.

#include <optional>
#include <string_view>
#include <system_error>

namespace qro::platform {

// Nothing for an error that has no words here: its own text is said then.
std::optional<std::string_view> french_error_text(std::errc error);

}  // namespace qro::platform
