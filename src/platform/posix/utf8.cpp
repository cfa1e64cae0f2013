/*
 * A path's native form here is the UTF-8 bytes themselves, so conversions copy them, and only the
 * display and text forms repair invalid sequences.
 */
#include "platform/utf8.h"

namespace qro::platform {

std::filesystem::path utf8_path(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> exact_path_text(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::string shown_path(const std::filesystem::path& path) { return path_text(path); }

std::string shown_path_text(std::string_view path) { return std::string(path); }

}  // namespace qro::platform
