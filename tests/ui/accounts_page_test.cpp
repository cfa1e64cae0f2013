// The Comptes page: the form's rules and what each button sends.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "support/ui_harness.h"
#include "ui/accounts_page.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::SharedStatus;
using test::AppHarness;

struct AccountsPage : ::testing::Test {
    AccountsPage() : h({.start_word = "accounts"}) {
        servers_up(true, true);
        h.frames(2);
    }
    void servers_up(bool database, bool world) {
        h.set_status([&](SharedStatus& s) {
            s.db_ok = database;
            s.world_ok = world;
        });
    }
    AppHarness h;
};

TEST_F(AccountsPage, WorldServerDownLeavesOnlyTheReload) {
    servers_up(true, false);
    h.app().accounts.name_input = "Bob";
    h.app().accounts.password_input = "abcd";
    h.app().accounts.selected_account = "ALICE";
    h.frame();
    const TraceItem* note =
        h.ui.find("Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du serveur).",
                  0, WidgetKind::Label);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->colour, kAmber);
    EXPECT_FALSE(h.ui.button("Créer le compte").enabled);
    EXPECT_FALSE(h.ui.button("Changer le mot de passe").enabled);
    EXPECT_FALSE(h.ui.button("Appliquer le niveau GM").enabled);
    EXPECT_TRUE(h.ui.button("Actualiser").enabled);
    const std::string note_text = note->text;
    EXPECT_EQ(h.ui.button("Créer le compte").hover_text, note_text);

    servers_up(false, false);
    h.frame();
    EXPECT_FALSE(h.ui.button("Actualiser").enabled);
    servers_up(true, true);
    h.frame();
    EXPECT_EQ(h.ui.find(note_text), nullptr);
}

// The list is read from a running database: a list that is empty, or from
// before a stop, says why; an empty list read says there is no account.
TEST_F(AccountsPage, TheListSaysWhenItIsEmptyAndWhenTheDatabaseIsStopped) {
    constexpr std::string_view kStopped =
        "La base de données est arrêtée : la liste des comptes est lue quand le serveur tourne.";
    constexpr std::string_view kNotYetRead = "La liste des comptes est lue à la fin du démarrage du serveur.";
    constexpr std::string_view kNone = "Aucun compte pour l'instant.";
    AccountRow bob;
    bob.username = "BOB";
    struct Case {
        bool db_ok, read;
        std::vector<AccountRow> list;
        std::string_view said;  // empty: nothing
        bool table;
    } cases[] = {
        {false, false, {}, kStopped, false},   {false, true, {bob}, kStopped, true},  // read before the stop
        {true, false, {}, kNotYetRead, false}, {true, true, {}, kNone, false},       {true, true, {bob}, "", true},
    };
    for (const Case& c : cases) {
        h.set_status([&](SharedStatus& s) {
            s.db_ok = c.db_ok;
            s.accounts_read = c.read;
            s.account_list = c.list;
        });
        h.frame();
        for (std::string_view text : {kStopped, kNotYetRead, kNone})
            EXPECT_EQ(h.ui.find(text) != nullptr, text == c.said) << text;
        const TraceItem* stopped = h.ui.find(kStopped);
        EXPECT_TRUE(c.said != kStopped || (stopped && stopped->colour == kAmber));
        EXPECT_EQ(h.ui.find("Dernière connexion") != nullptr, c.table) << c.said;
    }
}

TEST_F(AccountsPage, NamesAndPasswordsThatWouldChangeTheConsoleLineKeepCreationDisabled) {
    struct Case {
        std::string name, password;
        bool valid;
    } cases[] = {
        {"Bob42", "abcd", true},
        {" Bob42", "abcd", false},  // white space as typed
        {"Bob-42", "abcd", false},  // a hyphen
        {"Bob_42", "abcd", false},
        {"Éric", "abcd", false},  // an accented letter
        {"", "abcd", false},
        {"Bob42", "abc", false},    // under 4 bytes
        {"Bob42", "ab cd", false},  // a space inside the password would add a console word
        {"Bob42", "abcd\t", false},
        {"Bob42", "éé", false},                             // 4 bytes, but not what the server takes
        {"Bob42", "!#$%&()*+,-./:;<=>?@[]^_`{|}~", false},  // over 16
        {"Bob42", "p@ss:W0rd!", true},
    };
    for (const Case& c : cases) {
        h.app().accounts.name_input = c.name;
        h.app().accounts.password_input = c.password;
        h.frame();
        EXPECT_EQ(h.ui.button("Créer le compte").enabled, c.valid) << c.name << " / " << c.password;
        EXPECT_EQ(!account_form_refusal(c.name, c.password), c.valid);
        // The reason shows on hover while disabled.
        EXPECT_EQ(h.ui.button("Créer le compte").hover_text.empty(), c.valid) << c.name << " / " << c.password;
    }
    EXPECT_EQ(*account_form_refusal("Bob-42", "abcd"),
              "Identifiant invalide : de 1 à 16 lettres ASCII ou chiffres, sans espace ni accent.");
    // One password rule, with one text, in the form and in the orchestrator.
    EXPECT_EQ(*account_form_refusal("Bob", "abc"),
              "Mot de passe invalide : de 4 à 16 caractères ASCII imprimables, sans espace, accent, apostrophe, "
              "guillemet, crochet ni barre verticale.");
}

// The rule a field's text breaks shows under that field, where a player on the
// keyboard reads it too (hover texts are the mouse's); and what the password
// and level buttons act on, or that they wait for a choice in the list.
TEST_F(AccountsPage, TheRuleAFieldBreaksShowsUnderIt) {
    const std::string name_rule = *account_form_refusal("Bob-42", "abcd");
    const std::string password_rule = *account_form_refusal("Bob", "ab c");
    ASSERT_TRUE(h.ui.type_into("##account_name", "Bob-42"));
    ASSERT_TRUE(h.ui.type_into("##account_password", "ab c"));
    h.frame();
    const TraceItem& name = h.ui.item("##account_name", WidgetKind::TextField);
    const TraceItem& password = h.ui.item("##account_password", WidgetKind::TextField);
    const TraceItem& level = h.ui.item("##account_gm_level", WidgetKind::Slider);
    const TraceItem& under_name = h.ui.item(name_rule);
    const TraceItem& under_password = h.ui.item(password_rule);
    EXPECT_GE(under_name.min.y, name.max.y);
    EXPECT_LE(under_name.max.y, password.min.y);
    EXPECT_GE(under_password.min.y, password.max.y);
    EXPECT_LE(under_password.max.y, level.min.y);
    for (const TraceItem* rule : {&under_name, &under_password}) EXPECT_TRUE(fully_shown(*rule));

    h.ui.press_key(ImGuiKey_Escape);  // the password field lets the keyboard go
    h.app().accounts.name_input = "Bob42";
    h.app().accounts.password_input = "";  // an empty field says enough by itself
    h.frame();
    EXPECT_EQ(h.ui.find(name_rule), nullptr);
    EXPECT_EQ(h.ui.find(password_rule), nullptr);

    const std::string choose =
        "Choisissez d'abord un compte dans la liste pour changer son mot de passe ou son niveau GM.";
    EXPECT_NE(h.ui.find(choose), nullptr);
    h.app().accounts.selected_account = "ALICE";
    h.frame();
    EXPECT_EQ(h.ui.find(choose), nullptr);
    EXPECT_NE(h.ui.find("Compte choisi : ALICE"), nullptr);
}

TEST_F(AccountsPage, TypedFormCreatesTheAccount) {
    ASSERT_TRUE(h.ui.type_into("##account_name", "Bob42"));
    ASSERT_TRUE(h.ui.type_into("##account_password", "s3cret"));
    // The password is masked on the screen: its text is never drawn.
    for (const std::string& text : h.ui.texts()) EXPECT_EQ(text.find("s3cret"), std::string::npos);
    h.app().accounts.gm_level = 1;
    ASSERT_TRUE(h.ui.click("Créer le compte"));
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Command{Command::CreateAccount{"Bob42", "s3cret", 1}}));
    EXPECT_EQ(h.app().accounts.name_input, "Bob42");
    EXPECT_EQ(h.app().accounts.gm_level, 1);
}

std::string keyboard_holder(AppHarness& h) {
    const ImGuiID focus = h.ui.context()->NavId;
    for (const TraceItem& item : h.ui.trace().items)
        if (item.id != 0 && item.id == focus) return item.id_label;
    return {};
}

void answer(AppHarness& h, std::string text, NoticeKind kind) {
    h.set_status([&](SharedStatus& s) { s.notice = Notice{std::move(text), NoticePage::Accounts, kind}; });
    h.frames(2);
}

// The password stays until the account exists: a refused creation leaves it to
// correct the name. Created from the keyboard, the button then turns disabled
// under it, and its reason must not cover the answer.
TEST_F(AccountsPage, ThePasswordStaysUntilTheCreationSucceeds) {
    h.set_status([](SharedStatus& s) {
        s.notice = Notice{"Compte ALICE créé.", NoticePage::Accounts, NoticeKind::Done};  // an earlier one
    });
    ASSERT_TRUE(h.ui.type_into("##account_name", "THRALL"));
    ASSERT_TRUE(h.ui.type_into("##account_password", "s3cret"));
    h.ui.press_key(ImGuiKey_Escape);
    bool reached = false;
    for (int i = 0; i < 30 && !reached; ++i) {
        h.ui.press_key(ImGuiKey_Tab);
        reached = keyboard_holder(h) == "Créer le compte";
    }
    ASSERT_TRUE(reached);
    h.ui.press_key(ImGuiKey_Space);
    ASSERT_EQ(h.sent().size(), 1u);
    h.frames(2);
    EXPECT_EQ(h.app().accounts.password_input, "s3cret") << "the earlier notice is no answer";

    answer(h, "Le compte THRALL existe déjà : choisissez un autre identifiant.", NoticeKind::Refused);
    EXPECT_EQ(h.app().accounts.password_input, "s3cret");
    EXPECT_TRUE(h.ui.button("Créer le compte").enabled);

    h.ui.press_key(ImGuiKey_Space);
    ASSERT_EQ(h.sent().size(), 1u);
    answer(h, "Compte THRALL créé.", NoticeKind::Done);
    EXPECT_EQ(h.app().accounts.password_input, "");
    EXPECT_FALSE(h.ui.button("Créer le compte").enabled);
    EXPECT_EQ(keyboard_holder(h), "Créer le compte") << "the keyboard stays where it was";
    EXPECT_TRUE(h.ui.trace().hover_texts_shown.empty()) << h.ui.trace().hover_texts_shown.front();
    EXPECT_TRUE(fully_shown(h.ui.item("Compte THRALL créé.")));
    // The mouse still shows why, and no success reads as a refusal.
    EXPECT_EQ(h.ui.hover("Créer le compte"), "Saisissez un mot de passe.");
}

// A password changed empties the field: the button under the mouse asks for
// another, it does not call the empty field invalid.
TEST_F(AccountsPage, AfterAPasswordChangeTheButtonAsksForAPasswordNotForAValidOne) {
    h.app().accounts.selected_account = "ALICE";
    ASSERT_TRUE(h.ui.type_into("##account_password", "n0uveau!"));
    h.ui.press_key(ImGuiKey_Escape);
    ASSERT_TRUE(h.ui.click("Changer le mot de passe"));
    ASSERT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(h.ui.hover("Changer le mot de passe"), "Saisissez un mot de passe.");
    h.app().accounts.name_input.clear();
    EXPECT_EQ(h.ui.hover("Créer le compte"), "Saisissez un identifiant et un mot de passe.");
    h.app().accounts.password_input = "ab";
    EXPECT_EQ(h.ui.hover("Changer le mot de passe"), *account_form_refusal("Bob", "ab"));
}

// The form stays where it is while the player types into it, and when the
// world server stops: each rule and note keeps its room.
TEST(AccountsPageLayout, TheFormDoesNotMoveUnderThePlayer) {
    for (const ImVec2 size : {ImVec2(760, 520), ImVec2(980, 700)}) {
        SCOPED_TRACE(size.x);
        AppHarness h({.start_word = "accounts", .display = size});
        h.set_status([](SharedStatus& s) {
            s.db_ok = true;
            s.world_ok = true;
        });
        h.frames(2);
        const auto where = [&](std::string_view caption, WidgetKind kind, int nth = 0) {
            return h.ui.item(caption, kind, nth).min.y;
        };
        const float field = where("##account_name", WidgetKind::TextField);
        const float create = where("Créer le compte", WidgetKind::Button);
        // Below the form: the table's header, when in view.
        const auto table = [&]() -> std::optional<float> {
            const TraceItem* header = h.ui.find("Dernière connexion");
            if (!header) return std::nullopt;
            return header->min.y;
        };
        const std::optional<float> table_before = table();
        ASSERT_TRUE(h.ui.type_into("##account_name", "Bob-"));
        ASSERT_TRUE(h.ui.type_into("##account_password", "a b"));
        h.frame();
        ASSERT_NE(h.ui.find(*account_form_refusal("Bob-", "abcd")), nullptr);
        EXPECT_EQ(where("Créer le compte", WidgetKind::Button), create);
        h.app().accounts.selected_account = "ALICE";
        h.set_status([](SharedStatus& s) { s.world_ok = false; });
        h.frames(2);
        EXPECT_EQ(where("##account_name", WidgetKind::TextField), field);
        EXPECT_EQ(where("Créer le compte", WidgetKind::Button), create);
        EXPECT_EQ(table(), table_before);
    }
}

// Choosing an account puts its level on the slider, so that "Appliquer le
// niveau GM" applies what the player sees; a move of the slider then stays.
TEST_F(AccountsPage, ChoosingAnAccountShowsItsLevel) {
    h.set_status([](SharedStatus& s) { s.account_list = {{"ALICE", 2, "", 0}, {"THRALL", 0, "", 1}}; });
    h.frames(2);
    ASSERT_EQ(h.app().accounts.gm_level, 3);
    ASSERT_TRUE(h.ui.click("THRALL", 0, WidgetKind::Selectable));
    h.frame();
    EXPECT_EQ(h.app().accounts.gm_level, 0);
    ASSERT_TRUE(h.ui.click("Appliquer le niveau GM"));
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Command{Command::SetAccountGmLevel{"THRALL", 0}}));

    h.app().accounts.gm_level = 1;
    h.frames(2);
    EXPECT_EQ(h.app().accounts.gm_level, 1) << "the player's move stays";
    ASSERT_TRUE(h.ui.click("ALICE", 0, WidgetKind::Selectable));
    h.frame();
    EXPECT_EQ(h.app().accounts.gm_level, 2);

    // Chosen before the list shows it: taken once it does.
    h.app().accounts.selected_account = "BOB";
    h.frames(2);
    EXPECT_EQ(h.app().accounts.gm_level, 2);
    h.set_status([](SharedStatus& s) { s.account_list.push_back({"BOB", 1, "", 0}); });
    h.frames(2);
    EXPECT_EQ(h.app().accounts.gm_level, 1);
}

TEST_F(AccountsPage, SelectedAccountGetsThePasswordAndTheLevel) {
    h.app().accounts.password_input = "nouveau1";
    h.frame();
    EXPECT_FALSE(h.ui.button("Changer le mot de passe").enabled) << "no account selected";
    EXPECT_FALSE(h.ui.button("Appliquer le niveau GM").enabled);

    h.app().accounts.selected_account = "ALICE";
    h.app().accounts.gm_level = 2;
    h.app().accounts.name_input = "nom invalide";  // only creation looks at the name
    ASSERT_TRUE(h.ui.click("Changer le mot de passe"));
    ASSERT_TRUE(h.ui.click("Appliquer le niveau GM"));
    ASSERT_TRUE(h.ui.click("Actualiser"));
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Command{Command::SetAccountPassword{"ALICE", "nouveau1"}}));
    EXPECT_EQ(sent[1], (Command{Command::SetAccountGmLevel{"ALICE", 2}}));
    EXPECT_EQ(sent[2], Command{Command::RefreshAccounts{}});
    EXPECT_EQ(h.app().accounts.password_input, "");

    for (const char* short_one : {"abc", "a b c"}) {
        h.app().accounts.password_input = short_one;
        h.frame();
        EXPECT_FALSE(h.ui.button("Changer le mot de passe").enabled) << short_one;
    }
}

TEST_F(AccountsPage, GmLevelStaysWithinZeroToThree) {
    EXPECT_EQ(h.app().accounts.gm_level, 3);
    h.app().accounts.gm_level = 9;
    h.frame();
    EXPECT_EQ(h.app().accounts.gm_level, 3);
    const TraceItem* slider = h.ui.find("##account_gm_level", 0, WidgetKind::Slider);
    ASSERT_NE(slider, nullptr);
    // Dragging to the far left gives 0, never below.
    h.ui.click_at({slider->min.x + 1, (slider->min.y + slider->max.y) / 2});
    EXPECT_EQ(h.app().accounts.gm_level, 0);
}

TEST_F(AccountsPage, ARefusalNoticeInAmber) {
    h.set_status([](SharedStatus& s) {
        s.notice = Notice{"Identifiant invalide", NoticePage::Accounts, NoticeKind::Refused};
    });
    h.frame();
    const TraceItem* notice = h.ui.find("Identifiant invalide");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, kAmber);
}

}  // namespace
}  // namespace qro::ui
