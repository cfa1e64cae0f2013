#pragma once
// The Comptes page: the account form (create, change the password or the GM
// level of the selected account, reload the list) above the accounts table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherShell;

struct AccountsPage {
    std::string name_input;                       // "Identifiant"
    std::string password_input;                   // "Mot de passe", emptied once sent
    std::uint8_t gm_level = 3;                    // "Niveau GM"
    std::optional<std::string> selected_account;  // in the table; none once its deletion is confirmed
};

void draw_accounts_page(AccountsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

// Why the form cannot create this account, or none when it can. Name and
// password travel as words of a world-server console line: the name must be
// ASCII letters and digits as typed, the password at least 4 bytes with
// neither white space nor control characters (the orchestrator's own rule).
std::optional<std::string> account_form_refusal(std::string_view name, std::string_view password);

}  // namespace qro::ui
