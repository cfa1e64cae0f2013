#pragma once
// The PlayerBots page: the bot module switch, the random-bot count (applied at
// once through the orchestrator) and their deletion, the module's settings in
// the settings editor, and the chat commands the bots understand.

#include <cstdint>

#include "orchestrator/status.h"
#include "ui/settings_editor.h"

namespace qro::ui {

struct LauncherShell;

struct PlayerBotsPage {
    std::uint32_t random_bot_count = 50;  // the slider's value
};

void draw_playerbots_page(PlayerBotsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

// The slider's bounds.
inline constexpr std::uint32_t kRandomBotCountMax = 500;

// The slider's value at start: the saved maximum count (the count applied sets
// both bounds), else its default, within the slider's bounds.
std::uint32_t saved_random_bot_count(const ConfMap& conf);

}  // namespace qro::ui
