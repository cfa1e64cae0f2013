#pragma once
// The orchestrator's side of a backup, and the backup list of the status.
// Backups are taken at the player's request and at the game's exit. With the
// services stopped a backup runs in phase Maintenance, as a restore does, so
// that the buttons and a close wait for it.

#include <string_view>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// Takes one backup with the label and reports it in the log, the message and,
// on failure, the notice. Never in a busy phase (BackupNow's row drops it there).
void run_backup(Orchestrator& o, std::string_view label);
void refresh_backups(Orchestrator& o);
// After a game-exit backup: keeps the newest `keep` automatic backups (at least
// one) and deletes the older automatic ones; manual ones are never touched.
void rotate_automatic_backups(Orchestrator& o);

}  // namespace qro::orchestrator
