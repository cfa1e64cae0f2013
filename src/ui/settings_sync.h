#pragma once
// The window's settings copy and the orchestrator's. The orchestrator alone
// writes settings.json: the window asks it to save the player's edits
// (ApplySettings) and learns the outcome from the status; whenever the
// orchestrator's settings change (a save, a restore, a random-bot count) it
// publishes them with a new revision and the window takes them in, keeping the
// edits the player has not saved.

#include "orchestrator/status.h"
#include "settings/settings.h"

namespace qro::ui {

struct LauncherShell;

// Takes in the published settings once per new revision, and the outcome of
// each save into settings_notice, until a change of phase makes it stale.
void follow_published_settings(LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
