#pragma once
// The folders the pages open in the file manager. A folder is always given by
// its full path: a relative one would be looked up in the launcher's current
// folder, which has nothing to do with the installation.

#include <filesystem>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

// The game client's folder: the one the last client check examined, else the
// one the settings name (the installation's "Client" when they name none); a
// relative folder lies under the installation root.
std::filesystem::path client_folder(const LauncherShell& shell, const orchestrator::SharedStatus& status);

// Opens the folder in the file manager, creating it first when it is missing
// (a fresh installation has no backups or AddOns folder yet).
void open_created_folder(LauncherShell& shell, const std::filesystem::path& folder, NoticePage page);

}  // namespace qro::ui
