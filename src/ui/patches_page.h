#pragma once
// The Patchs page: how the client loads extra archives, the buttons to add an
// archive, build one from a folder, open the client's Data folder and reload,
// and the patches table.

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

void draw_patches_buttons(bool game_running, LauncherApp& app, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
