#pragma once
// The program and the working folder a child is started with. CreateProcessW
// takes neither past MAX_PATH, whatever the program's manifest says: a longer
// one goes by its short (8.3) name, and where that does not fit either (a
// volume that keeps no short names) the start is refused before anything
// runs, naming the path and the limit. A program by its short name is opened
// by its long form ("\\?\C:\JEUX~1\…"), which nothing turns back into the
// long name that does not fit (wine does so with a plain one).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32/text.h"
#include "shared/result.h"

namespace qro::platform::win32 {

// Characters, the end of the text left out; a working folder keeps room for
// the backslash the system puts after it.
inline constexpr std::size_t kProgramPathMax = MAX_PATH - 1;
inline constexpr std::size_t kWorkingFolderMax = MAX_PATH - 2;

struct StartPaths {
    std::wstring program;      // full, as the command line names it
    std::wstring application;  // as CreateProcessW opens it
    std::wstring working_dir;  // full; empty: the launcher's own, which fits
};

// How a short name is found: `short_path`, or in a test a volume without any.
using ShortPathLookup = std::optional<std::wstring> (*)(const std::filesystem::path& existing);

// An empty `working_dir` is the launcher's current folder, given only where it
// does not fit as it is. A path that does not exist goes as it is: the start
// then fails with the system's own text.
Result<StartPaths> start_paths(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                               ShortPathLookup short_name = short_path);

}  // namespace qro::platform::win32
