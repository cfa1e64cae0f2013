#pragma once
// The AddOns section at the bottom of the Paramètres page: install from a zip
// archive, open the AddOns folder, reload, and one row per AddOn with its
// state and its enable, disable and delete buttons (greyed while the game runs).

#include <optional>

#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "ui/confirm.h"

namespace qro::ui {

struct LauncherApp;

void draw_addons_section(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_addons_buttons(bool game_running, LauncherApp& app, const orchestrator::SharedStatus& status);
// A toggle fills `outgoing`, sent once the grid is drawn.
void draw_addons_table(const orchestrator::SharedStatus& status, bool game_running,
                       std::optional<orchestrator::Command>& outgoing, std::optional<PendingConfirm>& pending_confirm);
void draw_addon_row_actions(const AddonInfo& addon, bool game_running, std::optional<orchestrator::Command>& outgoing,
                            std::optional<PendingConfirm>& pending_confirm);

// The interface number of the game client the launcher serves.
inline constexpr std::string_view CLIENT_INTERFACE = "20400";
// The section's area holds its texts, buttons and at least five rows of the
// list, however small the window: the page scrolls then.
inline constexpr float ADDONS_AREA_MIN_HEIGHT = 280.0f;

}  // namespace qro::ui
