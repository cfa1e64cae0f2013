#pragma once
// The Patchs page: how the client loads extra archives, the buttons to add an
// archive, build one from a folder, open the client's Data folder and reload,
// and the patches table.

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

// The page keeps no state of its own.
void draw_patches_page(LauncherShell& shell, const orchestrator::SharedStatus& status);

}  // namespace qro::ui
