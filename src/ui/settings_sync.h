#pragma once
// The window's settings copy and the orchestrator's: the window saves the copy
// itself and hands it over; when the orchestrator changes its settings on its
// own (a restore, a random-bot count) it publishes them with a new revision and
// the window takes them in, keeping only the edits the player has not saved.

#include "orchestrator/status.h"
#include "settings/settings.h"

namespace qro::ui {

struct LauncherApp;

// `theirs` with the player's unsaved edits on top: every field, and every key
// of the override map, that differs between `mine` and `base` (the settings as
// last saved or taken in) keeps the value of `mine`; the rest comes from `theirs`.
settings::Settings rebase_settings(const settings::Settings& mine, const settings::Settings& base,
                                   const settings::Settings& theirs);

// Takes in the published settings once per new revision.
void follow_published_settings(LauncherApp& app, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
