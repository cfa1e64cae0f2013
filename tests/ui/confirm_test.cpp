// The confirmation window: the texts its page gave, the page's action on
// "Confirmer" (or Enter) and nothing on "Annuler", Escape or no answer.

#include <algorithm>

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/confirm.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using test::AppHarness;

// Stores the confirmation and lets the window show it.
void open(AppHarness& h, PendingConfirm confirm) {
    // Runs two frames after storing the confirmation, so the trace that the checks read holds the
    // drawn window.
    h.app().pending_confirm = std::move(confirm);
    h.frames(2);
}

// A confirmation as a page builds it: its texts, its command and a change of
// its own (counted).
PendingConfirm page_confirmation(int& page_changes, std::string detail, Command command) {
    // The callback captures the counter by reference, so the caller's int must outlive the
    // confirmation. Counting and sending both happen in the callback, so a test can see whether
    // the page's own change ran as well as whether its command left.
    return PendingConfirm{.title = "Supprimer la chose ?",
                          .message = "Elle sera supprimée définitivement.",
                          .detail = std::move(detail),
                          .on_confirm = [&page_changes, command](LauncherShell& shell) {
                              ++page_changes;
                              send_command(shell, command);
                          }};
}

// Each answer gets a fresh harness and counter. Confirmer and Enter run the action once. Annuler,
// Escape and five idle frames run nothing, and only the idle case leaves the confirmation pending
// and its window drawn.
TEST(Confirmation, ThePageActionRunsOnConfirmerOrEnterAndNothingElse) {
    enum class Answer { Confirmer, Enter, Annuler, Escape, None };
    struct Case {
        Answer answer;
        bool runs;
    } cases[] = {
        {Answer::Confirmer, true}, {Answer::Enter, true}, {Answer::Annuler, false},
        {Answer::Escape, false},   {Answer::None, false},
    };
    for (const Case& c : cases) {
        // The answer's position in the enum (Confirmer 0 … None 4) is streamed into each failure
        // message to tell the cases apart.
        const int n = static_cast<int>(c.answer);
        AppHarness h;
        int page_changes = 0;
        open(h, page_confirmation(page_changes, "la chose", Command{Command::DeleteAddOn{"Atlas"}}));
        ASSERT_NE(h.ui.find("Supprimer la chose ?", 0, WidgetKind::Window), nullptr) << n;
        EXPECT_NE(h.ui.find("Elle sera supprimée définitivement.", 0, WidgetKind::Label), nullptr) << n;
        EXPECT_EQ(h.ui.item("la chose").font, Font::Strong) << n;
        // The command is sent only from inside on_confirm, so any command seen here would mean the
        // window ran it without an answer.
        EXPECT_TRUE(h.sent().empty()) << "nothing leaves before the answer";

        switch (c.answer) {
        case Answer::Confirmer: ASSERT_TRUE(h.ui.click("Confirmer")); break;
        case Answer::Enter: h.ui.press_key(ImGuiKey_Enter); break;
        case Answer::Annuler: ASSERT_TRUE(h.ui.click("Annuler")); break;
        case Answer::Escape: h.ui.press_key(ImGuiKey_Escape); break;
        case Answer::None: h.frames(5); break;
        }
        EXPECT_EQ(page_changes, c.runs ? 1 : 0) << n;
        EXPECT_EQ(h.sent(),
                  c.runs ? std::vector<Command>{Command{Command::DeleteAddOn{"Atlas"}}} : std::vector<Command>{})
            << n;
        EXPECT_EQ(h.app().pending_confirm.has_value(), c.answer == Answer::None) << n;
        // Two more frames after the answer: the window must be gone unless nothing was answered,
        // and a second run of the action would show as a count of 2 or as a command in the
        // repeated sent().
        h.frames(2);
        EXPECT_EQ(h.ui.find("Supprimer la chose ?", 0, WidgetKind::Window) != nullptr, c.answer == Answer::None) << n;
        EXPECT_EQ(page_changes, c.runs ? 1 : 0) << "run once: " << n;
        EXPECT_TRUE(h.sent().empty()) << n;
    }
}

TEST(Confirmation, TheDetailLineIsDrawnEvenWhenEmpty) {
    AppHarness h;
    int page_changes = 0;
    open(h, page_confirmation(page_changes, "", Command{Command::ReimportWorld{}}));
    const auto& items = h.ui.trace().items;
    // Finds the message by projecting each trace item onto its text; the item drawn right after it
    // must be the detail.
    const auto message = std::ranges::find(items, "Elle sera supprimée définitivement.", &TraceItem::text);
    ASSERT_NE(message, items.end());
    ASSERT_NE(message + 1, items.end());
    EXPECT_EQ(message[1].text, "");
    EXPECT_EQ(message[1].kind, WidgetKind::Label);
    EXPECT_EQ(message[1].font, Font::Strong);
}

// Opening a second confirmation over the first discards the first. Only the Questie detail is
// drawn, and Confirmer sends only its delete, so the first counter stays 0.
TEST(Confirmation, ANewConfirmationReplacesThePendingOne) {
    AppHarness h;
    int first = 0;
    int second = 0;
    open(h, page_confirmation(first, "Atlas", Command{Command::DeleteAddOn{"Atlas"}}));
    open(h, page_confirmation(second, "Questie", Command{Command::DeleteAddOn{"Questie"}}));
    EXPECT_NE(h.ui.find("Questie"), nullptr);
    EXPECT_EQ(h.ui.find("Atlas"), nullptr);
    ASSERT_TRUE(h.ui.click("Confirmer"));
    EXPECT_EQ(h.sent(), (std::vector<Command>{Command{Command::DeleteAddOn{"Questie"}}}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace qro::ui
