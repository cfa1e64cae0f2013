#pragma once
// The installation's realm in the login database, and random-bot maintenance.

#include <cstdint>
#include <string>
#include <string_view>

#include "database/bot_count.h"
#include "database/connection.h"
#include "shared/result.h"

namespace qro::database {

inline constexpr std::string_view kRealmBuild = "8606";

// Writes realm 1 (name, 127.0.0.1, port, build); other realms are left alone.
Result<void> register_realm(const DbContext& ctx);
// The PlayerBots module's table of random bots, in the characters database.
inline constexpr std::string_view kRandomBotTable = "ai_playerbot_random_bots";

// Deletes every random-bot account with its characters, empties the bot table and
// the guilds left without a leader, in one transaction: all of it or, on any
// failure (the bot table missing among them), nothing; returns the characters deleted.
Result<std::uint64_t> purge_random_bots(const DbContext& ctx);

}  // namespace qro::database
