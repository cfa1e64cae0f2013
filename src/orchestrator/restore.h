#pragma once
// Restoring a backup archive and deleting one.

#include <filesystem>
#include <optional>
#include <string>

#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

void run_arm(Orchestrator& o, Command::RestoreBackup& c);
void run_arm(Orchestrator& o, Command::DeleteBackup& c);

// Why `archive` may not be deleted: only a .zip file lying directly in the
// installation's backups folder may. Nothing when it may be; a path that does
// not exist gives the system's text.
[[nodiscard]] std::optional<std::string> backup_deletion_refusal(const std::filesystem::path& root,
                                                                 const std::filesystem::path& archive);

}  // namespace qro::orchestrator
