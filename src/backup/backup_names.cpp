/*
 * Gives the folder, UserData/Sauvegardes under the root, where backups are kept.
 */
#include "backup/backup_names.h"

namespace qro::backup {

std::filesystem::path backups_dir(const std::filesystem::path& root) { return root / "UserData" / "Sauvegardes"; }

}  // namespace qro::backup
