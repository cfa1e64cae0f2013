#pragma once
// The backups table of the Sauvegardes page: one row per backup archive, a
// click on a row's date selects that archive.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

inline constexpr float kBackupRowHeight = 20.0f;

// Two archive paths name the same file when their components match: "\" and
// "/" separate alike, doubled and trailing separators and "." components past
// the first are ignored, letter case counts.
bool same_backup_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The first listed backup whose archive is the selected one; none without a selection.
const BackupInfo* selected_backup_entry(std::span<const BackupInfo> backups,
                                        const std::optional<std::filesystem::path>& selected);

// The whole table in the space left on the page.
void draw_backups_table(const orchestrator::SharedStatus& status,
                        std::optional<std::filesystem::path>& selected_backup);

}  // namespace qro::ui
