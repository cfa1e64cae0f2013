#pragma once
// The accounts table of the Comptes page: one row per game account, a click on
// a name selects it, "Supprimer" asks for a confirmation.

#include <optional>
#include <span>
#include <string>

#include "orchestrator/status.h"
#include "ui/confirm.h"

namespace qro::ui {

inline constexpr float kAccountRowHeight = 22.0f;

// The user name of the account that logged on last: the greatest last-login
// text (they share one zero-padded form), the later in the list on a tie; none
// when no account ever logged on.
std::optional<std::string> most_recent_account(std::span<const AccountRow> accounts);

// The detail of the deletion's confirmation, with a warning for the account
// that logged on last.
std::string account_deletion_summary(const AccountRow& account, bool most_recent);

struct AccountTable {
    const orchestrator::SharedStatus& status;  // account_list, database_up
    const std::optional<std::string>& most_recent;
    std::optional<std::string>& selected_account;    // written by a click on a name
    std::optional<PendingConfirm>& pending_confirm;  // written by "Supprimer"
};

// The whole table in the space left on the page.
void draw_accounts_table(const AccountTable& table);

}  // namespace qro::ui
