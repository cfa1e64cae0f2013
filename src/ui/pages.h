#pragma once
// The nine pages of the central panel, one function each, drawn by
// draw_current_tab from the frame's status copy. A page acts only through
// send_command and the application object's fields.

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

void draw_explorer_tab(LauncherApp& app, const orchestrator::SharedStatus& status);      // Base de données

}  // namespace qro::ui
