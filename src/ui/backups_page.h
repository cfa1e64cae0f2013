#pragma once
// The Sauvegardes page: take a backup under a label, restore or delete the
// backup selected in the table (after a confirmation), open the backups
// folder, export a diagnostic archive, reload the list.

#include <string>
#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

// The label a backup is taken under: the field without surrounding white
// space, "manuelle" when nothing is left.
std::string backup_label_from_field(std::string_view field);
// The detail of the restore confirmation: "{created} — {n} personnages, {m} comptes".
std::string restore_summary(const BackupInfo& backup);

void draw_backups_actions(LauncherApp& app, bool busy, const orchestrator::SharedStatus& status, bool idle);

}  // namespace qro::ui
