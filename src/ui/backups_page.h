#pragma once
// The Sauvegardes page: take a backup under a label, restore or delete the
// backup selected in the table (after a confirmation), open the backups
// folder, export a diagnostic archive, reload the list.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

struct BackupsPage {
    std::string label_input;                               // emptied once a backup under it is made
    std::optional<std::filesystem::path> selected_backup;  // in the table; none once its deletion is confirmed
    // A backup asked for and not answered yet: the field's text it took, the
    // newest archive and the notice when it was asked (its answer is a newer
    // archive, or a newer notice).
    struct PendingBackup {
        std::string label_input;
        std::optional<std::filesystem::path> newest_before;
        std::optional<Notice> notice_before;
    };
    std::optional<PendingBackup> backup;
};

void draw_backups_page(BackupsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

// The label a backup is taken under: the field without surrounding white
// space, "manuelle" when nothing is left.
std::string backup_label_from_field(std::string_view field);

}  // namespace qro::ui
