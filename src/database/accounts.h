#pragma once
// Counts on the login and characters databases, and deleting a game account
// with its characters.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "shared/records.h"
#include "shared/result.h"

namespace qro::database {

// Random-bot accounts are the ones whose name begins with this.
inline constexpr std::string_view kRandomBotPrefix = "RNDBOT";

// 0 on any failure.
std::uint64_t count_online_characters(const DbContext& ctx);
// The same read beside the caller's work, given up after `limit`; the count
// its results give, 0 on any failure.
BackgroundRead start_online_count(const DbContext& ctx, std::chrono::milliseconds limit);
std::uint64_t online_characters_in(const Result<std::vector<StatementResult>>& read);

// The accounts (random bots left out, in name order) and the number of
// random-bot characters, read together within one bound; the count is absent
// when it alone failed.
struct AccountList {
    std::vector<AccountRow> rows;
    std::optional<std::uint64_t> random_bot_characters;
};
Result<AccountList> read_account_list(const DbContext& ctx, const ReadBounds& bounds);
// The same read beside the caller's work, given up after `limit`; the list its results give.
BackgroundRead start_account_list_read(const DbContext& ctx, std::chrono::milliseconds limit);
Result<AccountList> account_list_in(Result<std::vector<StatementResult>> read);
Result<std::uint64_t> count_accounts(const DbContext& ctx);
Result<std::uint64_t> count_characters(const DbContext& ctx);
// Absent on any failure (the server being down is not "no bots").
std::optional<std::uint64_t> count_random_bot_characters(const DbContext& ctx);

// What the login database keeps of the password of the account of this name
// (found case-insensitively, as the world server stores names upper-cased):
// its verifier and salt, which every password change renews; none when no
// account has that name. Read within the bounds; given up at the limit, it
// names the table another session keeps locked.
Result<std::optional<std::string>> account_password_stamp(const DbContext& ctx, std::string_view name,
                                                          const ReadBounds& bounds = {});

// Deletes the account (found by its name, case-insensitively) with its characters
// and the rows that belong to them, as the world server does: a guild, group or
// arena team they led passes to another member or, left too small, is disbanded.
// One transaction; a failure leaves the account and its characters untouched.
// Returns how many characters went. Ended at once by the bounds' stop; a
// statement that waits for a table another session keeps locked gives up
// after the bounds' limit, naming the table.
Result<std::uint64_t> delete_account(const DbContext& ctx, std::string_view name, const ReadBounds& bounds = {});
// The same for the account of this id, on `conn` and inside the transaction
// its caller holds.
Result<std::uint64_t> delete_account_rows(Connection& conn, std::uint64_t id);

}  // namespace qro::database
