#include "ui/accounts_page.h"

#include <algorithm>

#include "database/account_rules.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/accounts_table.h"
#include "ui/tables/grid.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

// A grid column has no width of its own for the fields to take a share of.
constexpr float kFieldWidth = 280.0f;
constexpr float kSliderWidth = 200.0f;
constexpr std::string_view kWorldDownNote =
    "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du serveur).";
constexpr std::string_view kChooseAccount =
    "Choisissez d'abord un compte dans la liste pour changer son mot de passe ou son niveau GM.";
// Why the list may be empty or old: it is read from a running database.
constexpr std::string_view kListDatabaseStopped =
    "La base de données est arrêtée : la liste des comptes est lue quand le serveur tourne.";
constexpr std::string_view kListNotYetRead = "La liste des comptes est lue à la fin du démarrage du serveur.";

}  // namespace

// The rules the orchestrator applies too, with their texts.
std::optional<std::string> account_form_refusal(std::string_view name, std::string_view password) {
    if (auto refusal = database::account_name_refusal(name)) return std::string(*refusal);
    if (auto refusal = database::account_password_refusal(password)) return std::string(*refusal);
    return std::nullopt;
}

namespace {

// The rule a field's text breaks, under it: the buttons' hover texts are out
// of the keyboard's reach. An empty field says enough by itself. Its room
// stays while the rule is kept, so that the form does not move under typing.
void draw_field_rule(std::string_view text, std::optional<std::string_view> (*refusal_of)(std::string_view)) {
    const std::optional<std::string_view> refusal = refusal_of(text);
    if (!text.empty() && refusal) label(*refusal, {.font = Font::Small, .colour = kAmber});
    else label_room(*refusal_of(""), Font::Small);  // an empty field breaks the rule: its text
}

void draw_account_form_fields(std::string& name, std::string& password, std::uint8_t& gm_level) {
    if (!begin_grid("##account_form", 2)) return;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    label("Identifiant", {.wrap = false});
    ImGui::TableSetColumnIndex(1);
    text_field("##account_name", name, {.width = kFieldWidth});
    draw_field_rule(name, database::account_name_refusal);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    label("Mot de passe", {.wrap = false});
    ImGui::TableSetColumnIndex(1);
    text_field("##account_password", password, {.width = kFieldWidth, .password = true});
    draw_field_rule(password, database::account_password_refusal);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    label("Niveau GM", {.wrap = false});
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(kSliderWidth);
    slider_u8("##account_gm_level", gm_level, 0, 3);
    end_grid();
}

// Why a button waits for a field: an empty one asks to be filled, not to be
// corrected (a success empties the password, under the mouse still on the button).
constexpr std::string_view kTypeName = "Saisissez un identifiant et un mot de passe.";
constexpr std::string_view kTypePassword = "Saisissez un mot de passe.";

std::optional<std::string> creation_refusal(std::string_view name, std::string_view password) {
    if (name.empty()) return std::string(kTypeName);
    if (password.empty() && !database::account_name_refusal(name)) return std::string(kTypePassword);
    return account_form_refusal(name, password);
}

void draw_account_actions(const SharedStatus& status, bool form_valid, AccountsPage& page, LauncherShell& shell) {
    const bool world_up = status.world_ok;
    const std::optional<std::string> form_refusal =
        world_up ? creation_refusal(page.name_input, page.password_input) : std::optional<std::string>(kWorldDownNote);
    WrapRow row;
    if (wrap_button(row, "Créer le compte",
                    {.enabled = world_up && form_valid, .hover_disabled = form_refusal.value_or("")})) {
        // The password stays until the account exists: a refusal leaves it to correct the name.
        page.creation = AccountsPage::PendingCreation{page.password_input, status.notice};
        send_command(shell, Command{Command::CreateAccount{std::string(util::trim(page.name_input)),
                                                           page.password_input, page.gm_level}});
    }
    const bool selected = page.selected_account.has_value();
    const std::optional<std::string_view> password_refusal = database::account_password_refusal(page.password_input);
    std::string password_reason;
    if (!world_up) password_reason = kWorldDownNote;
    else if (!selected) password_reason = kChooseAccount;
    else if (page.password_input.empty()) password_reason = kTypePassword;
    else password_reason = password_refusal.value_or("");
    if (wrap_button(row, "Changer le mot de passe",
                    {.enabled = world_up && selected && !password_refusal, .hover_disabled = password_reason})) {
        send_command(shell, Command{Command::SetAccountPassword{*page.selected_account, page.password_input}});
        page.password_input.clear();
    }
    const std::string_view level_reason = !world_up ? kWorldDownNote : !selected ? kChooseAccount : "";
    if (wrap_button(row, "Appliquer le niveau GM", {.enabled = world_up && selected, .hover_disabled = level_reason}))
        send_command(shell, Command{Command::SetAccountGmLevel{*page.selected_account, page.gm_level}});
    if (wrap_button(row, "Actualiser", {.enabled = status.db_ok, .hover_disabled = kDatabaseDown}))
        send_command(shell, Command{Command::RefreshAccounts{}});
    // What the password and level buttons act on, or why they cannot yet, in
    // the room of the longer of the two.
    const std::string chosen = selected ? "Compte choisi : " + *page.selected_account : std::string(kChooseAccount);
    const float top = ImGui::GetCursorPosY();
    small_text(chosen);
    const float bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top);
    label_room(kChooseAccount, Font::Small);
    ImGui::SetCursorPosY(std::max(bottom, ImGui::GetCursorPosY()));
}

// The slider shows the level of the account chosen in the table, once it is
// in the list: "Appliquer le niveau GM" then changes nothing until moved.
void take_selected_level(AccountsPage& page, const SharedStatus& status) {
    if (page.selected_account == page.level_taken_from) return;
    if (!page.selected_account) {
        page.level_taken_from.reset();
        return;
    }
    const auto row = std::ranges::find(status.account_list, *page.selected_account, &AccountRow::username);
    if (row == status.account_list.end()) return;
    page.gm_level = std::min<std::uint8_t>(row->gm_level, 3);
    page.level_taken_from = page.selected_account;
}

// A creation's answer is the page's next notice: a success empties the
// password sent, a refusal or a failure keeps it.
void follow_creation(AccountsPage& page, const SharedStatus& status) {
    if (!page.creation) return;
    const std::optional<Notice>& now = status.notice;
    if (!now || now->page != NoticePage::Accounts || now == page.creation->notice_before) return;
    if (now->kind == NoticeKind::Done && page.password_input == page.creation->password) page.password_input.clear();
    page.creation.reset();
}

void draw_account_form(AccountsPage& page, LauncherShell& shell, const SharedStatus& status) {
    draw_account_form_fields(page.name_input, page.password_input, page.gm_level);
    const bool valid = !account_form_refusal(page.name_input, page.password_input);
    draw_account_actions(status, valid, page, shell);
}

}  // namespace

void draw_accounts_page(AccountsPage& page, LauncherShell& shell, const SharedStatus& status) {
    take_selected_level(page, status);
    follow_creation(page, status);
    heading("Comptes de jeu");
    label(
        "Les nouveaux comptes reçoivent l'extension The Burning Crusade (account set addon 1). Niveaux GM : 0 "
        "joueur, 1 modérateur, 2 maître de jeu, 3 administrateur. Les compagnons (.bot group) ne demandent aucun "
        "niveau GM.");
    // Its room stays while the server runs: the form does not move when it stops.
    if (!status.world_ok) label(kWorldDownNote, {.colour = kAmber});
    else label_room(kWorldDownNote);
    vertical_space(8.0f);
    {
        GroupFrame frame(6.0f);
        draw_account_form(page, shell, status);
    }
    draw_page_notice(status, NoticePage::Accounts);
    vertical_space(8.0f);
    if (!status.db_ok) label(kListDatabaseStopped, {.colour = kAmber});
    if (status.account_list.empty()) {
        if (status.db_ok) label(status.accounts_read ? "Aucun compte pour l'instant." : kListNotYetRead);
        return;
    }
    const std::optional<std::string> most_recent = most_recent_account(status.account_list);
    draw_accounts_table({.status = status,
                         .most_recent = most_recent,
                         .selected_account = page.selected_account,
                         .pending_confirm = shell.pending_confirm});
}

}  // namespace qro::ui
