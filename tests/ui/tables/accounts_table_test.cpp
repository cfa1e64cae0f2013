// The accounts table: its rows, the selection, the deletion's confirmation
// and the warning for the account that logged on last.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/tables/accounts_table.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// ALICE and CAROL share the latest login stamp, BOB has never logged in, and DAVE's stamp is
// older. The last field is the character count, as the deletion summaries show.
std::vector<AccountRow> accounts() {
    return {
        {"ALICE", 3, "2024-06-12 21:14", 2},
        {"BOB", 0, "", 1},
        {"CAROL", 1, "2024-06-12 21:14", 0},
        {"DAVE", 0, "2024-01-05 08:00", 5},
    };
}

TEST(AccountsTable, MostRecentAccount) {
    // Empty stamps never count, so a list with no logins, or no rows, gives nullopt.
    EXPECT_EQ(most_recent_account(accounts()), "CAROL") << "same minute: the later in the list";
    std::vector<AccountRow> never = {{"A", 0, "", 0}, {"B", 0, "", 0}};
    EXPECT_EQ(most_recent_account(never), std::nullopt);
    EXPECT_EQ(most_recent_account({}), std::nullopt);
    // A stamp that is a prefix of a longer one counts as older: LONG wins over SHORT.
    std::vector<AccountRow> prefix = {{"LONG", 0, "2024-06-12 21:14", 0}, {"SHORT", 0, "2024-06-12", 0}};
    EXPECT_EQ(most_recent_account(prefix), "LONG");
}

TEST(AccountsTable, DeletionSummary) {
    // Counts of 0 and 1 take "personnage", and 2 takes "personnages". The warning line is added
    // only when the flag is true.
    EXPECT_EQ(account_deletion_summary({"BOB", 0, "", 1}, false), "BOB — 1 personnage");
    EXPECT_EQ(account_deletion_summary({"BOB", 0, "", 0}, true),
              "BOB — 0 personnage\nAttention : ce compte est celui qui s'est connecté le plus récemment.");
}

// Each test starts on the accounts page with the four rows, db_ok set, and two frames drawn, so
// the table is laid out before any lookup.
struct AccountsTablePage : ::testing::Test {
    AccountsTablePage() : h({.start_word = "accounts"}) {
        h.set_status([](SharedStatus& s) {
            s.account_list = accounts();
            s.db_ok = true;
        });
        h.frames(2);
    }
    AppHarness h;
};

TEST_F(AccountsTablePage, RowsInListOrderWithTheirCells) {
    // The header's captions on one line, strong ("Identifiant" and "Niveau GM" are the form's labels first).
    const TraceItem* last_login = h.ui.find("Dernière connexion");
    ASSERT_NE(last_login, nullptr);
    for (const auto& [caption, nth] : {std::pair{"Identifiant", 1}, {"Niveau GM", 1}, {"Personnages", 0}}) {
        const TraceItem* header = h.ui.find(caption, nth);
        ASSERT_NE(header, nullptr) << caption;
        EXPECT_EQ(header->font, Font::Strong) << caption;
        // Every header cell must share the row of "Dernière connexion" and use the strong font.
        EXPECT_EQ(header->min.y, last_login->min.y) << caption;
    }
    // The names must go down the page in list order; y starts at 0, above any row.
    float y = 0;
    for (const AccountRow& row : accounts()) {
        const TraceItem* name = h.ui.find(row.username, 0, WidgetKind::Selectable);
        ASSERT_NE(name, nullptr) << row.username;
        EXPECT_GT(name->min.y, y);
        y = name->min.y;
    }
    const TraceItem* remove = h.ui.find("Supprimer", 0, WidgetKind::Button);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->colour, kErrorRed);
    EXPECT_LE(remove->max.y - remove->min.y, kAccountRowHeight) << "the button keeps the row's height";
    // There is one red Supprimer per row, four in all, and each is no taller than the row.
    EXPECT_EQ(h.ui.find_all("Supprimer").size(), 4u);
    EXPECT_NE(h.ui.find("2024-01-05 08:00"), nullptr);
    EXPECT_NE(h.ui.find("5"), nullptr);
}

// Selection stays in the window and sends nothing. Clicking the selected name again does not clear
// it.
TEST_F(AccountsTablePage, AClickOnANameSelectsIt) {
    ASSERT_TRUE(h.ui.click("BOB", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().accounts.selected_account, "BOB");
    h.frame();
    EXPECT_TRUE(h.ui.find("BOB", 0, WidgetKind::Selectable)->value);
    ASSERT_TRUE(h.ui.click("DAVE", 0, WidgetKind::Selectable));
    h.frame();
    EXPECT_EQ(h.app().accounts.selected_account, "DAVE");
    EXPECT_FALSE(h.ui.find("BOB", 0, WidgetKind::Selectable)->value);
    ASSERT_TRUE(h.ui.click("DAVE", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().accounts.selected_account, "DAVE") << "a second click keeps it";
    EXPECT_TRUE(h.sent().empty());

    // A name that left the list marks no row and stays selected.
    h.set_status([](SharedStatus& s) { s.account_list.pop_back(); });
    h.frame();
    EXPECT_EQ(h.app().accounts.selected_account, "DAVE");
}

TEST_F(AccountsTablePage, SupprimerGoesThroughTheConfirmation) {
    // CAROL is both selected and deleted, so answering the dialog clears the selection. Until the
    // answer, nothing is sent.
    h.app().accounts.selected_account = "CAROL";
    h.app().pending_confirm = test::other_confirmation();
    ASSERT_TRUE(h.ui.click("Supprimer", 2, WidgetKind::Button));  // CAROL's row
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(test::answer_confirmer(h),
              (test::ConfirmSeen{
                  "Supprimer définitivement ce compte ?",
                  "CAROL — 0 personnage\nAttention : ce compte est celui qui s'est connecté le plus récemment.",
                  {Command{Command::DeleteAccount{"CAROL"}}}}));
    EXPECT_EQ(h.app().accounts.selected_account, std::nullopt);

    // Only the latest account's summary carries the warning.
    ASSERT_TRUE(h.ui.click("Supprimer", 0, WidgetKind::Button));
    ASSERT_TRUE(h.app().pending_confirm);
    EXPECT_EQ(h.app().pending_confirm->detail, "ALICE — 2 personnages");
}

TEST_F(AccountsTablePage, SupprimerNeedsTheDatabaseAndNoGame) {
    struct Case {
        Phase phase;
        bool db;
        bool enabled;
    } cases[] = {
        {Phase::Ready, true, true},        {Phase::StartingWorld, true, true}, {Phase::Stopping, true, true},
        {Phase::GameRunning, true, false}, {Phase::Ready, false, false},
    };
    for (const Case& c : cases) {
        h.set_status([&](SharedStatus& s) {
            s.phase = c.phase;
            s.db_ok = c.db;
            s.world_ok = false;
        });
        h.frame();
        for (const TraceItem* button : h.ui.find_all("Supprimer"))
            EXPECT_EQ(button->enabled, c.enabled) << orchestrator::status_word(c.phase) << " db " << c.db;
    }
}

// An empty list read says so in place of the table (the page says why a list
// is not read yet).
TEST_F(AccountsTablePage, AnEmptyListSaysSoInPlaceOfTheTable) {
    // Only once the list has been read does an empty list replace the headers and buttons with the
    // message.
    h.set_status([](SharedStatus& s) {
        s.account_list.clear();
        s.accounts_read = true;
    });
    h.frame();
    EXPECT_EQ(h.ui.find("Dernière connexion"), nullptr);
    EXPECT_EQ(h.ui.find("Supprimer"), nullptr);
    EXPECT_NE(h.ui.find("Aucun compte pour l'instant."), nullptr);
}

TEST_F(AccountsTablePage, ALongListDrawsOnlyTheRowsInView) {
    // Of 5000 rows, fewer than 60 Supprimer buttons are drawn: J0 at the top is drawn, and J4999,
    // far below the view, is not.
    h.set_status([](SharedStatus& s) {
        s.account_list.clear();
        for (int i = 0; i < 5000; ++i) s.account_list.push_back({"J" + std::to_string(i), 0, "", 0});
    });
    h.frames(2);
    EXPECT_LT(h.ui.find_all("Supprimer").size(), 60u);
    EXPECT_NE(h.ui.find("J0", 0, WidgetKind::Selectable), nullptr);
    EXPECT_EQ(h.ui.find("J4999", 0, WidgetKind::Selectable), nullptr);
}

}  // namespace
}  // namespace qro::ui
