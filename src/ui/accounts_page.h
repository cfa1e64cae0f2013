#pragma once
// The Comptes page: the account form (create, change the password or the GM
// level of the selected account, reload the list) above the accounts table.

#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/status.h"

namespace qro::ui {

struct LauncherApp;

// Why the form cannot create this account, or none when it can. Name and
// password travel as words of a world-server console line: the name must be
// ASCII letters and digits as typed, the password at least 4 bytes with
// neither white space nor control characters (the orchestrator's own rule).
std::optional<std::string> account_form_refusal(std::string_view name, std::string_view password);
// Why the password alone cannot be set, or none.
std::optional<std::string> account_password_form_refusal(std::string_view password);

void draw_account_form(LauncherApp& app, const orchestrator::SharedStatus& status);
void draw_account_form_fields(std::string& name, std::string& password, std::uint8_t& gm_level);
void draw_account_actions(const orchestrator::SharedStatus& status, bool form_valid, LauncherApp& app);

}  // namespace qro::ui
