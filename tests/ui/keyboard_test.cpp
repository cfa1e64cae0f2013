// The window from the keyboard: Tab moves through the controls (buttons too)
// and scrolls the page to the one it reaches, Space and Enter press the button
// that has the keyboard, and a confirmation takes Escape for "Annuler" and
// Enter for "Confirmer".

#include <gtest/gtest.h>
#include <imgui_internal.h>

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

TEST(Keyboard, EscapeCancelsAConfirmationAndEnterConfirmsIt) {
    AppHarness h({.start_word = "settings"});
    h.set_status(installed_with_client);
    h.frames(2);
    h.app().pending_confirm = PendingConfirm{PendingConfirm::ConfirmReimportWorld{}};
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
