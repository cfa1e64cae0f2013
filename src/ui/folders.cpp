/*
 * Works out the game client's folder from the last status, then the trimmed settings name, then
 * "Client", and opens folders in the file manager, making missing ones.
 */
#include "ui/folders.h"

#include "platform/utf8.h"
#include "ui/desktop.h"
#include "ui/shell.h"
#include "util/text.h"

namespace qro::ui {

namespace fs = std::filesystem;

fs::path client_folder(const LauncherShell& shell, const orchestrator::SharedStatus& status) {
    fs::path folder = status.client.folder;
    if (folder.empty()) {
        const std::string_view named = util::trim(shell.settings_copy.client_dir);
        folder = named.empty() ? fs::path("Client") : platform::utf8_path(named);
    }
    // A relative result such as the default "Client" becomes install_root/Client, so the working
    // folder plays no part.
    return folder.is_absolute() ? folder : shell.install_root / folder;
}

void open_created_folder(LauncherShell& shell, const fs::path& folder, NoticePage page) {
    open_folder(shell, folder, page, platform::MissingFolder::Made);
}

}  // namespace qro::ui
