#pragma once
// The AddOns section at the bottom of the Paramètres page: install from a zip
// archive, open the AddOns folder, reload, and one row per AddOn with its
// state and its enable, disable and delete buttons (greyed while the game runs).

#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

void draw_addons_section(LauncherShell& shell, const orchestrator::SharedStatus& status);

// The interface number of the game client the launcher serves.
inline constexpr std::string_view kClientInterface = "20400";
// The section's area holds its texts, buttons and at least five rows of the
// list, however small the window: the page scrolls then.
inline constexpr float kAddonsAreaMinHeight = 280.0f;

}  // namespace qro::ui
