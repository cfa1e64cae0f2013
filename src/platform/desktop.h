#pragma once
// The desktop's own dialogs and file manager: the native folder and file
// pickers (modal: the caller waits for the answer) and opening a folder.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace qro::platform {

// The folder the player chose, or none when the picker was cancelled or
// cannot be shown.
std::optional<std::filesystem::path> pick_folder(std::string_view title);

// The file the player chose, offered through one named filter of extensions
// (without their dot, e.g. "mpq" and "MPQ"); none when cancelled.
std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                               std::span<const std::string_view> extensions);

// Opens the folder in the file manager, found by its full path, without
// waiting; a failure is ignored.
void open_folder(const std::filesystem::path& folder);

}  // namespace qro::platform
