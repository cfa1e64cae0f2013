#pragma once
// The Monde page: the world server's settings in the settings editor, with a
// save button and a reset of the whole table.

#include "ui/settings_editor.h"

namespace qro::ui {

struct LauncherApp;

void draw_world_save_reset(LauncherApp& app);
void draw_world_settings(ConfMap& conf);

}  // namespace qro::ui
