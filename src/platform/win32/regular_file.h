#pragma once
// Opening a path that must hold a regular file, for the file and process code.

#include <filesystem>
#include <string>

#include "platform/win32/text.h"
#include "shared/result.h"

namespace qro::platform::win32 {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens with CreateFileW's `access`, `disposition` and `share` (every sharing
// allowed unless said), keeping the handle only for a regular disk file: a folder
// is refused with "C'est un dossier", a pipe, console or device with "Argument
// invalide", without waiting on them. Other failures give the system's text;
// with `wait_while_held`, a file another program holds is waited for first, as
// long as a replace waits for it.
Result<Handle> open_regular_file(const std::filesystem::path& file, DWORD access, DWORD disposition,
                                 bool inheritable = false, DWORD share = kShareAll, bool wait_while_held = false);

}  // namespace qro::platform::win32
