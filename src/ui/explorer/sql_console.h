#pragma once
// The "Requête SQL" view: a free SQL editor on the chosen database, a read
// button that sends at once, a write button that goes through the
// confirmation window, the history of run statements, and the last outcome.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

struct SqlConsole {
    std::string editor_text = "SELECT guid, name, race, class, level, money FROM characters LIMIT 200";
    std::vector<std::string> history;  // every statement run, oldest first, as typed
};

inline constexpr std::size_t SQL_HISTORY_SHOWN = 20;
inline constexpr std::size_t SQL_HISTORY_CAPTION_CHARACTERS = 80;
inline constexpr float SQL_RESULT_ROW_HEIGHT = 18.0f;
inline constexpr float SQL_RESULT_MIN_SCROLL_HEIGHT = 200.0f;
inline constexpr int SQL_EDITOR_ROWS = 5;

// The console on the database chosen in the tree.
void draw_sql_console(SqlConsole& console, std::string_view database, LauncherShell& shell,
                      const orchestrator::SharedStatus& status);

// An entry's first line (without its CR), cut after 80 characters.
std::string_view history_caption(std::string_view entry);

}  // namespace qro::ui
