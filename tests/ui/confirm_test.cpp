// The confirmation window: its texts by kind, one command on "Confirmer",
// none on "Annuler", the field it clears.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/confirm.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using P = PendingConfirm;
using test::AppHarness;

// Stores the confirmation and lets the window show it.
void open(AppHarness& h, P confirm) {
    h.app().pending_confirm = std::move(confirm);
    h.frames(2);
}

TEST(Confirmation, EveryKindSendsItsCommandOnConfirmer) {
    struct Case {
        P confirm;
        std::string title;
        std::string detail;
        Command command;
    } cases[] = {
        {P{P::ConfirmRestore{"/r/UserData/Sauvegardes/a.zip", "2024-01-02 — manuelle"}}, "Confirmer la restauration",
         "2024-01-02 — manuelle", Command{Command::RestoreBackup{"/r/UserData/Sauvegardes/a.zip"}}},
        {P{P::ConfirmDeleteBackup{"/r/b.zip", "résumé"}}, "Confirmer la suppression", "résumé",
         Command{Command::DeleteBackup{"/r/b.zip"}}},
        {P{P::ConfirmDeleteRandomBots{}}, "Supprimer les bots aléatoires", "", Command{Command::DeleteRandomBots{}}},
        {P{P::ConfirmDeletePatch{"patch-4.MPQ"}}, "Supprimer le patch", "patch-4.MPQ",
         Command{Command::DeletePatch{"patch-4.MPQ"}}},
        {P{P::ConfirmDeleteAddOn{"Atlas"}}, "Supprimer l'AddOn", "Atlas", Command{Command::DeleteAddOn{"Atlas"}}},
        {P{P::ConfirmDeleteAccount{"ALICE", "ALICE — 3 personnages"}}, "Supprimer définitivement ce compte ?",
         "ALICE — 3 personnages", Command{Command::DeleteAccount{"ALICE"}}},
        {P{P::ConfirmWriteSql{"tbcmangos", "DELETE FROM t WHERE id=1", "Supprimer cette ligne ?",
                              "La ligne sera supprimée définitivement de la table."}},
         "Supprimer cette ligne ?", "DELETE FROM t WHERE id=1",
         Command{Command::ExecuteStatement{"tbcmangos", "DELETE FROM t WHERE id=1"}}},
        {P{P::ConfirmReimportWorld{}}, "Réimporter la base monde", "", Command{Command::ReimportWorld{}}},
        // The grid's deletion shows the statement the orchestrator will make of the record's key.
        {P{P::ConfirmDeleteRow{"tbcmangos", "t", {{"id", "1"}, {"n", std::nullopt}}}}, "Supprimer cette ligne ?",
         "DELETE FROM `t` WHERE `id`='1' AND `n`=NULL LIMIT 1",
         Command{Command::DeleteRow{"tbcmangos", "t", {{"id", "1"}, {"n", std::nullopt}}}}},
    };
    for (Case& c : cases) {
        AppHarness h;
        h.app().backups.selected_backup = "/r/b.zip";
        h.app().accounts.selected_account = "ALICE";
        open(h, c.confirm);
        ASSERT_NE(h.ui.find(c.title, 0, WidgetKind::Window), nullptr) << c.title;
        // The detail is a strong line, drawn even when empty.
        const TraceItem* detail = h.ui.find(c.detail, 0, WidgetKind::Label);
        ASSERT_NE(detail, nullptr) << c.title;
        EXPECT_EQ(detail->font, Font::Strong);
        EXPECT_TRUE(h.sent().empty()) << "nothing leaves before the answer";

        ASSERT_TRUE(h.ui.click("Confirmer")) << c.title;
        auto sent = h.sent();
        ASSERT_EQ(sent.size(), 1u) << c.title;
        EXPECT_EQ(sent[0], c.command) << c.title;
        EXPECT_FALSE(h.app().pending_confirm.has_value());
        EXPECT_EQ(h.app().backups.selected_backup.has_value(),
                  !std::holds_alternative<P::ConfirmDeleteBackup>(c.confirm.value));
        EXPECT_EQ(h.app().accounts.selected_account.has_value(),
                  !std::holds_alternative<P::ConfirmDeleteAccount>(c.confirm.value));
        h.frame();
        EXPECT_EQ(h.ui.find(c.title, 0, WidgetKind::Window), nullptr);
    }
}

TEST(Confirmation, AnnulerAndNoAnswerSendNothing) {
    AppHarness h;
    h.app().accounts.selected_account = "ALICE";
    open(h, P{P::ConfirmDeleteAccount{"ALICE", "ALICE"}});
    h.frames(5);
    EXPECT_TRUE(h.app().pending_confirm.has_value());
    ASSERT_TRUE(h.ui.click("Annuler"));
    EXPECT_FALSE(h.app().pending_confirm.has_value());
    EXPECT_EQ(h.app().accounts.selected_account, "ALICE");
    h.frames(2);
    EXPECT_TRUE(h.sent().empty());
}

TEST(Confirmation, ANewConfirmationReplacesThePendingOne) {
    AppHarness h;
    open(h, P{P::ConfirmDeleteAddOn{"Atlas"}});
    open(h, P{P::ConfirmDeleteAddOn{"Questie"}});
    EXPECT_NE(h.ui.find("Questie"), nullptr);
    EXPECT_EQ(h.ui.find("Atlas"), nullptr);
    ASSERT_TRUE(h.ui.click("Confirmer"));
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Command{Command::DeleteAddOn{"Questie"}});
}

TEST(Confirmation, SqlDetailIsCutAtThreeHundredCharacters) {
    const std::string long_sql = "UPDATE t SET a=1 WHERE " + std::string(450 - 23, 'x');
    ASSERT_EQ(long_sql.size(), 450u);
    ConfirmTexts texts = confirm_texts(P{P::ConfirmWriteSql{"db", long_sql, "T", "M"}});
    EXPECT_EQ(texts.detail, long_sql.substr(0, 300));

    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "é";  // 600 bytes
    EXPECT_EQ(confirm_texts(P{P::ConfirmWriteSql{"db", accented, "T", "M"}}).detail, accented);
    EXPECT_EQ(confirm_texts(P{P::ConfirmWriteSql{"db", accented + "é", "T", "M"}}).detail, accented);

    AppHarness h;
    open(h, P{P::ConfirmWriteSql{"db", long_sql, "Exécuter cette instruction d'écriture ?", "M"}});
    ASSERT_TRUE(h.ui.click("Confirmer"));
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<Command::ExecuteStatement>(sent[0].value).sql, long_sql);
}

}  // namespace
}  // namespace qro::ui
