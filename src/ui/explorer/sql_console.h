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

struct ExplorerTab;
struct LauncherShell;

struct SqlConsole {
    std::string editor_text = "SELECT guid, name, race, class, level, money FROM characters LIMIT 200";
    std::vector<std::string> history;  // the statements sent to run, oldest first, as typed
};

inline constexpr std::size_t kSqlHistoryShown = 20;
// Statements the history keeps; the oldest goes first.
inline constexpr std::size_t kSqlHistoryKept = 200;
inline constexpr std::size_t kSqlHistoryCaptionCharacters = 80;
inline constexpr float kSqlResultRowHeight = 18.0f;
inline constexpr float kSqlResultMinScrollHeight = 200.0f;
inline constexpr int kSqlEditorRows = 5;
// A statement shown in a confirmation is cut after this many characters.
inline constexpr std::size_t kConfirmSqlCharacters = 300;

// The console (the tab's) on the database chosen in the tree. A confirmed
// write joins the history and reloads the tab's page once.
void draw_sql_console(ExplorerTab& tab, LauncherShell& shell, const orchestrator::SharedStatus& status);

// A statement sent to run joins the history.
void remember_statement(SqlConsole& console, std::string statement);

// An entry's first line (without its CR), cut after 80 characters.
std::string_view history_caption(std::string_view entry);

}  // namespace qro::ui
