#pragma once
// Opening a path that must hold a regular file, for the file and process code.

#include <filesystem>
#include <string>

#include "platform/win32/text.h"
#include "shared/result.h"

namespace qro::platform::win32 {

// Opens with CreateFileW's `access` and `disposition` (every sharing allowed),
// keeping the handle only for a regular disk file: a folder is refused with
// "Is a directory", a pipe, console or device with "Invalid argument", without
// waiting on them. Other failures give the system's text.
Result<Handle> open_regular_file(const std::filesystem::path& file, DWORD access, DWORD disposition,
                                 bool inheritable = false);

}  // namespace qro::platform::win32
