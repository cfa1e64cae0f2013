#pragma once
// The Monde page: the world server's settings in the settings editor, with a
// save button and a reset of the whole table.

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

// The page keeps no state of its own: it edits the shell's settings copy.
void draw_world_page(LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
