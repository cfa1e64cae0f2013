/*
 * Draws the accounts table and prepares the deletion confirmation. draw_accounts_table sizes the
 * table to its rows, opens it with five columns, writes the header and hands each visible row
 * index to draw_account_rows, which fills the cells in column order. A click on a name writes
 * selected_account through the table's references. "Supprimer" writes pending_confirm, whose
 * action later clears the selection and sends DeleteAccount. account_deletion_summary builds that
 * confirmation's detail, and adds a warning when the name equals table.most_recent.
 */
#include "ui/tables/accounts_table.h"

#include "util/text.h"

#include <array>

#include "orchestrator/command_rules.h"
#include "ui/controls.h"
#include "ui/shell.h"
#include "ui/tables/page_table.h"
#include "ui/tables/table_cells.h"

namespace qro::ui {

using orchestrator::Command;

namespace {

// The last column has no caption and no minimum width. begin_page_table makes the last column
// stretch, so the delete buttons get the width that is left.
constexpr std::array<PageColumn, 5> kAccountColumns{{
    {"Identifiant", 140},
    {"Niveau GM", 80},
    {"Dernière connexion", 140},
    {kCharactersCaption, 100},
    {"", 0},
}};

// The table is const, but selected_account is a reference member, so this write reaches the page's
// own state.
void draw_account_name_cell(const AccountTable& table, const AccountRow& account, bool selected) {
    if (selectable(account.username, selected)) table.selected_account = account.username;
}

void draw_account_gm_cell(const AccountRow& account) { label(std::to_string(account.gm_level), {.wrap = false}); }

void draw_account_last_login_cell(const AccountRow& account) { label(account.last_login, {.wrap = false}); }

void draw_account_characters_cell(const AccountRow& account) {
    label(std::to_string(account.character_count), {.wrap = false});
}

void draw_account_delete_cell(const AccountTable& table, const AccountRow& account) {
    // The rule is the orchestrator's; the database is the deletion's to need.
    const std::string_view refused = orchestrator::refusal_text_in_status<Command::DeleteAccount>(table.status);
    // The button acts only when the orchestrator gives no refusal for DeleteAccount and the
    // database is up. When it is disabled, the hover shows the refusal if there is one, otherwise
    // kDatabaseDown.
    const bool enabled = refused.empty() && table.status.db_ok;
    const std::string_view reason = refused.empty() ? kDatabaseDown : refused;
    if (!button("Supprimer", {.enabled = enabled, .hover_disabled = reason, .small = true, .colour = kErrorRed}))
        return;
    // most_recent is none when no account ever logged on, so no account gets the warning then.
    const bool latest = table.most_recent && *table.most_recent == account.username;
    // The action captures a reference to the page's selected_account rather than to this
    // AccountTable. The command is captured by value, so the account name is copied when the
    // button is clicked.
    table.pending_confirm = PendingConfirm{
        .title = "Supprimer définitivement ce compte ?",
        .message =
            "Le compte et TOUS ses personnages (objets, courrier, progression) seront supprimés "
            "définitivement. Cette action est irréversible : faites d'abord une sauvegarde (onglet "
            "Sauvegardes) si vous avez un doute.",
        .detail = account_deletion_summary(account, latest),
        .on_confirm = [&selected = table.selected_account,
                       command = Command{Command::DeleteAccount{account.username}}](LauncherShell& shell) mutable {
            // The selection is cleared before sending, and stays cleared even when send_command
            // returns false.
            selected.reset();
            send_command(shell, std::move(command));
        }};
}

void add_account_header() { page_table_header(kAccountColumns); }

void draw_account_rows(const AccountTable& table, std::size_t index) {
    const AccountRow& account = table.status.account_list[index];
    const bool selected = table.selected_account && *table.selected_account == account.username;
    // The selected background is set before any cell of the row is drawn.
    if (selected) mark_row_selected();
    ImGui::TableSetColumnIndex(0);
    draw_account_name_cell(table, account, selected);
    ImGui::TableSetColumnIndex(1);
    draw_account_gm_cell(account);
    ImGui::TableSetColumnIndex(2);
    draw_account_last_login_cell(account);
    ImGui::TableSetColumnIndex(3);
    draw_account_characters_cell(account);
    ImGui::TableSetColumnIndex(4);
    draw_account_delete_cell(table, account);
}

void add_account_body(const AccountTable& table) {
    page_table_rows(table.status.account_list.size(), kAccountRowHeight,
                    [&](std::size_t index) { draw_account_rows(table, index); });
}

}  // namespace

// Last-login texts are compared as strings, and empty ones are skipped. With ">=", a later account
// whose text equals the current best replaces it. So for two accounts with the same text, the
// second one's name is returned.
std::optional<std::string> most_recent_account(std::span<const AccountRow> accounts) {
    const AccountRow* latest = nullptr;
    for (const AccountRow& account : accounts) {
        if (account.last_login.empty()) continue;
        if (!latest || account.last_login >= latest->last_login) latest = &account;
    }
    if (!latest) return std::nullopt;
    return latest->username;
}

std::string account_deletion_summary(const AccountRow& account, bool most_recent) {
    std::string summary =
        account.username + " — " + util::count_of(account.character_count, "personnage", "personnages");
    // The warning goes on a line of its own, after the name and the character count.
    if (most_recent) summary += "\nAttention : ce compte est celui qui s'est connecté le plus récemment.";
    return summary;
}

void draw_accounts_table(const AccountTable& table) {
    // The height is taken before the table opens, so a short list gets a table only as tall as its
    // rows.
    const float height = page_table_height(table.status.account_list.size(), kAccountRowHeight);
    if (!begin_page_table("##accounts", kAccountColumns, height)) return;
    add_account_header();
    add_account_body(table);
    end_page_table();
}

}  // namespace qro::ui
