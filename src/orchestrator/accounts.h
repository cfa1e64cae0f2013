#pragma once
// Account, random-bot and console commands. Accounts are made and changed
// through the world server's console; deleting one goes through the console
// while the world server runs and through SQL otherwise.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"
#include "shared/result.h"

namespace qro::orchestrator {

// The account (any letter case) and its characters; the number of characters
// deleted. Bounded as database::delete_account says.
Result<std::uint64_t> delete_account_by_sql(const database::DbContext& ctx, std::string_view name,
                                            const database::ReadBounds& bounds = {});
// Every random-bot account with its characters; the number of characters deleted.
Result<std::uint64_t> reset_random_bots(const database::DbContext& ctx);

void run_arm(Orchestrator& o, Command::ConsoleCommand& c);
void run_arm(Orchestrator& o, Command::CreateAccount& c);
void run_arm(Orchestrator& o, Command::SetAccountPassword& c);
void run_arm(Orchestrator& o, Command::SetAccountGmLevel& c);
void run_arm(Orchestrator& o, Command::DeleteAccount& c);
void run_arm(Orchestrator& o, Command::SetRandomBotCount& c);
void run_arm(Orchestrator& o, Command::DeleteRandomBots& c);

}  // namespace qro::orchestrator
