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
    std::string name_input;      // "Identifiant"
    std::string password_input;  // "Mot de passe": emptied once a change is sent or a creation succeeded
    std::uint8_t gm_level = 3;   // "Niveau GM": the selected account's level once it is chosen
    std::optional<std::string> selected_account;  // in the table; none once its deletion is confirmed
    // The account whose level the slider took, so that a later move of the
    // slider is not undone every frame.
    std::optional<std::string> level_taken_from;
    // A creation sent and not answered yet: the password it sent, and the
    // notice shown when it was sent (an answer is a newer one).
    struct PendingCreation {
        std::string password;
        std::optional<Notice> notice_before;
    };
    std::optional<PendingCreation> creation;
};

void draw_accounts_page(AccountsPage& page, LauncherShell& shell, const orchestrator::SharedStatus& status);

// Why the form cannot create this account, or none when it can. Name and
// password travel as words of a world-server console line: the name must be
// ASCII letters and digits as typed, the password at least 4 bytes with
// neither white space nor control characters (the orchestrator's own rule).
[[nodiscard]] std::optional<std::string> account_form_refusal(std::string_view name, std::string_view password);

}  // namespace qro::ui
