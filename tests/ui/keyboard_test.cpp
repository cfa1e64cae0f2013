// The window from the keyboard: Tab moves through the controls (buttons too)
// and scrolls the page to the one it reaches, Space and Enter press the button
// that has the keyboard, and a confirmation takes Escape for "Annuler" and
// Enter for "Confirmer".

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <map>
#include <set>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;
using test::is_command;

void installed_with_client(SharedStatus& s) {
    s.phase = Phase::Installed;
    s.client.exe_present = true;
    s.client.version = std::array<std::uint16_t, 4>{2, 4, 3, 8606};
}

// The button that has the keyboard, by caption; empty when none.
std::string keyboard_on(AppHarness& h) {
    const ImGuiID focus = h.ui.context()->NavId;
    for (const TraceItem& item : h.ui.trace().items)
        if (item.id != 0 && item.id == focus) return item.id_label;
    return {};
}

// Presses Tab until the keyboard is on that control; false when it never is.
bool tab_to(AppHarness& h, std::string_view caption, int at_most = 60) {
    for (int i = 0; i < at_most; ++i) {
        h.ui.press_key(ImGuiKey_Tab);
        if (keyboard_on(h) == caption) return true;
    }
    return false;
}

TEST(Keyboard, TabReachesButtonsAndSpaceOrEnterPressesThem) {
    AppHarness h;
    h.set_status(installed_with_client);
    h.frames(2);
    ASSERT_TRUE(tab_to(h, "JOUER"));
    h.ui.press_key(ImGuiKey_Space);
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::Play>(sent[0]));

    ASSERT_TRUE(tab_to(h, "VÉRIFIER LES FICHIERS"));
    h.ui.press_key(ImGuiKey_Enter);
    sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::Verify>(sent[0]));
}

// A page taller than the window scrolls to the control Tab reaches.
TEST(Keyboard, TabScrollsThePageToTheControlItReaches) {
    AppHarness h({.start_word = "settings", .display = {800, 600}});
    h.set_status(installed_with_client);
    h.frames(2);
    ASSERT_FALSE(fully_shown(h.ui.button("Générer les mmaps (long)")));
    ASSERT_TRUE(tab_to(h, "Générer les mmaps (long)"));
    h.frames(2);
    EXPECT_TRUE(fully_shown(h.ui.button("Générer les mmaps (long)")));
    h.ui.press_key(ImGuiKey_Enter);
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::GenerateMmaps>(sent[0]));
}

// The tab bar and the page are one order: Tab goes from the last tab into the
// page and from the page's last control to the first tab; Shift+Tab goes back.
TEST(Keyboard, TabAndShiftTabGoThroughTheTabBarAndThePageAsOneOrder) {
    AppHarness h;
    h.set_status(installed_with_client);
    h.frames(2);
    ASSERT_TRUE(tab_to(h, "Journaux"));
    h.ui.press_key(ImGuiKey_Tab);
    EXPECT_EQ(keyboard_on(h), "JOUER") << "into the page";
    ASSERT_TRUE(tab_to(h, "JOURNAUX"));
    h.ui.press_key(ImGuiKey_Tab);
    EXPECT_EQ(keyboard_on(h), "Accueil") << "around to the tab bar";
    h.ui.press_key_with_shift(ImGuiKey_Tab);
    EXPECT_EQ(keyboard_on(h), "JOURNAUX") << "back into the page";
    h.ui.press_key_with_shift(ImGuiKey_Tab);
    EXPECT_EQ(keyboard_on(h), "PARAMÈTRES");

    // Space on a tab shows its page; Tab goes on into that page.
    ASSERT_TRUE(tab_to(h, "Sauvegardes"));
    h.ui.press_key(ImGuiKey_Space);
    EXPECT_EQ(h.app().current_tab, MainTab::TabBackups);
    ASSERT_TRUE(tab_to(h, "Sauvegarder maintenant"));
}

// Tab alone reaches every control a page draws, those of its lists included,
// at the window's smallest size; a field where Tab types (the console line)
// is left with Escape, as a multi-line editor is.
TEST(Keyboard, TabAloneReachesEveryControlOfAPage) {
    const auto full = [](SharedStatus& s) {
        installed_with_client(s);
        s.phase = Phase::Ready;
        s.db_ok = true;
        s.world_ok = true;
        for (int i = 0; i < 12; ++i) s.account_list.push_back({"JOUEUR" + std::to_string(i), 0, "2024-06-12", 1});
        for (int i = 0; i < 12; ++i) {
            BackupInfo b;
            b.path = "/sauvegardes/s-" + std::to_string(i) + ".zip";
            b.manifest.created = "2024-06-12 21:14:" + std::to_string(10 + i);
            s.backup_list.push_back(b);
        }
        for (int i = 0; i < 8; ++i) {
            PatchInfo p;
            p.name = "patch-" + std::to_string(i + 4) + ".MPQ";
            p.enabled = true;
            s.patch_list.push_back(p);
        }
        for (int i = 0; i < 8; ++i) {
            AddonInfo a;
            a.name = "AddOn" + std::to_string(i);
            a.path = "/client/Interface/AddOns/" + a.name;
            a.has_toc = true;
            s.addon_list.push_back(a);
        }
    };
    for (const char* page : {"", "accounts", "backups", "patches", "settings", "logs"}) {
        AppHarness h({.start_word = page, .display = {760, 520}});
        h.set_status(full);
        h.frames(2);
        // What the page draws, scrolled through.
        std::set<ImGuiID> controls;
        std::map<ImGuiID, std::string> captions;
        h.ui.scroll_through([&] {
            for (const TraceItem& item : h.ui.trace().items)
                // Combo boxes are reached with the arrows.
                if (test::is_control(item) && item.enabled && item.kind != WidgetKind::Combo) {
                    controls.insert(item.id);
                    captions[item.id] = item.id_label.empty() ? item.text : item.id_label;
                }
        });
        std::set<ImGuiID> reached;
        for (int i = 0; i < 3 * static_cast<int>(controls.size()) + 20; ++i) {
            const ImGuiID before = h.ui.context()->NavId;
            h.ui.press_key(ImGuiKey_Tab);
            if (h.ui.context()->NavId == before && h.ui.context()->ActiveId != 0) h.ui.press_key(ImGuiKey_Escape);
            reached.insert(h.ui.context()->NavId);
        }
        std::vector<std::string> missed;
        for (ImGuiID id : controls)
            if (!reached.contains(id)) missed.push_back(captions[id]);
        EXPECT_TRUE(missed.empty()) << "page '" << page << "': " << testing::PrintToString(missed);
    }
}

TEST(Keyboard, EscapeCancelsAConfirmationAndEnterConfirmsIt) {
    AppHarness h({.start_word = "settings"});
    h.set_status(installed_with_client);
    h.frames(2);
    h.app().pending_confirm = PendingConfirm{.title = "Réimporter la base monde",
                                             .message = "",
                                             .detail = "",
                                             .on_confirm = send_on_confirm(Command{Command::ReimportWorld{}})};
    h.frames(2);
    h.ui.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(h.app().pending_confirm);
    EXPECT_TRUE(h.sent().empty());

    // From the keyboard all the way: the Enter that asks for the confirmation
    // does not answer it; the next one does.
    ASSERT_TRUE(tab_to(h, "Réimporter la base monde…"));
    h.ui.press_key(ImGuiKey_Enter);
    ASSERT_TRUE(h.app().pending_confirm);
    EXPECT_TRUE(h.sent().empty());
    h.ui.press_key(ImGuiKey_Enter);
    EXPECT_FALSE(h.app().pending_confirm);
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::ReimportWorld>(sent[0]));
}

}  // namespace
}  // namespace qro::ui
