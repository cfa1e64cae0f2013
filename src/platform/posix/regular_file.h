#pragma once
// Opening a path that must hold a regular file, for the file and process code.

#include <filesystem>

#include <sys/stat.h>

#include "shared/result.h"

namespace qro::platform {

// Opens with `flags`, never waiting for a writer (a named pipe) or a carrier (a
// terminal), and keeps the descriptor only for a regular file, then blocking as
// usual; `st` is then the file's. Anything else is refused: EISDIR for a folder,
// EINVAL for the others. The error is the errno value.
Result<int, int> open_regular_file(const std::filesystem::path& file, int flags, mode_t mode, struct stat& st);

}  // namespace qro::platform
