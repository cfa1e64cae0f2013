#pragma once
// The database explorer's commands: the table list, the console's read and
// write statements, one page of a table, the grid's writes of one record (a
// cell, a deletion, an insertion: their statement is made on the worker), and
// HeidiSQL on the local database. The database commands are handed to the
// explorer worker with the database context held (or their refusal without
// one: the dispatcher's guard has refused them then), and run there by
// run_explorer_request; HeidiSQL starts on the orchestrator thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "database/explorer.h"
#include "orchestrator/command.h"
#include "orchestrator/explorer_worker.h"
#include "orchestrator/orchestrator.h"
#include "shared/records.h"
#include "shared/result.h"

namespace qro::orchestrator {

inline constexpr std::uint64_t kConsoleRowLimit = 500;
// Characters of a statement shown in its log line.
inline constexpr std::size_t kLoggedStatementChars = 160;

// The table's columns, then one page of kExplorerPageRows rows from `offset`.
Result<TablePage> load_table_page(const database::DbContext& ctx, std::string_view database, std::string_view table,
                                  std::string_view filter, const std::optional<Command::SortOrder>& sort,
                                  std::uint64_t offset, const database::StatementControl& control = {});

// Runs one request (on the worker's thread) and stores its result in the
// status, in one locked stretch with the end of the running mark.
void run_explorer_request(ExplorerRequest& request, const ExplorerReports& reports,
                          const database::StatementControl& control);

// Ends a request that could not run with `text` as its error, where its result
// would have gone, and logs it.
void fail_explorer_request(const ExplorerRequest& request, const ExplorerReports& reports, const std::string& text);

void run_arm(Orchestrator& o, Command::ListTables& c);
void run_arm(Orchestrator& o, Command::RunQuery& c);
void run_arm(Orchestrator& o, Command::ExecuteStatement& c);
void run_arm(Orchestrator& o, Command::LoadTablePage& c);
void run_arm(Orchestrator& o, Command::UpdateCell& c);
void run_arm(Orchestrator& o, Command::DeleteRow& c);
void run_arm(Orchestrator& o, Command::InsertRow& c);
void run_arm(Orchestrator& o, Command::OpenHeidiSql& c);

// One of the database commands refused with `text`: the worker stores the
// refusal in its turn, after the requests queued before it.
void refuse_explorer_request(Orchestrator& o, const Command& command, std::string_view text);

}  // namespace qro::orchestrator
