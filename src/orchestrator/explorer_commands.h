#pragma once
// The database explorer's commands: the table list, the console's read and
// write statements, one page of a table, and HeidiSQL on the local database.
// The dispatcher's guard has already refused them without a database context
// (and OpenHeidiSql without the tool).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"
#include "shared/records.h"

namespace qro::orchestrator {

inline constexpr std::uint64_t kExplorerPageRows = 200;
inline constexpr std::uint64_t kConsoleRowLimit = 500;
// Characters of a statement shown in its log line.
inline constexpr std::size_t kLoggedStatementChars = 160;

// The table's columns, then one page of kExplorerPageRows rows from `offset`.
std::expected<TablePage, std::string> load_table_page(const database::DbContext& ctx, std::string_view database,
                                                      std::string_view table, std::string_view filter,
                                                      const std::optional<Command::SortOrder>& sort,
                                                      std::uint64_t offset);

void run_arm(Orchestrator& o, Command::ListTables& c);
void run_arm(Orchestrator& o, Command::RunQuery& c);
void run_arm(Orchestrator& o, Command::ExecuteStatement& c);
void run_arm(Orchestrator& o, Command::LoadTablePage& c);
void run_arm(Orchestrator& o, Command::OpenHeidiSql& c);

}  // namespace qro::orchestrator
