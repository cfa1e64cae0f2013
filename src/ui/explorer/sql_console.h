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

struct LauncherApp;

inline constexpr std::size_t SQL_HISTORY_SHOWN = 20;
inline constexpr std::size_t SQL_HISTORY_CAPTION_CHARACTERS = 80;
inline constexpr float SQL_RESULT_ROW_HEIGHT = 18.0f;
inline constexpr float SQL_RESULT_MIN_SCROLL_HEIGHT = 200.0f;
inline constexpr int SQL_EDITOR_ROWS = 5;

void draw_sql_console(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_sql_console_actions(LauncherApp& app, const orchestrator::SharedStatus& status);
// The history menu's items, newest first; a pick replaces the editor's text.
void draw_sql_history_menu(std::string& editor_text, const std::vector<std::string>& history);
// An entry's first line (without its CR), cut after 80 characters.
std::string_view history_caption(std::string_view entry);
void draw_sql_outcome(const orchestrator::SharedStatus& status);
void show_sql_result_table(std::size_t column_count, const SqlRows& rows);

}  // namespace qro::ui
