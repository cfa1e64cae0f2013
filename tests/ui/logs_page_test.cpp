// The Journaux page: the console line and the log that follows its end.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::SharedStatus;
using test::AppHarness;

struct LogsPage : ::testing::Test {
    LogsPage() : h({.start_word = "logs"}) { h.frames(2); }
    const TraceItem& send_button() { return h.ui.button("Envoyer"); }
    void add_lines(int from, int to) {
        h.set_status([&](SharedStatus& s) {
            for (int i = from; i < to; ++i) s.log.push_back("12:00:00 ligne " + std::to_string(i));
        });
    }
    const TraceItem* line(int i) { return h.ui.find("12:00:00 ligne " + std::to_string(i)); }
    bool shown(int i) {
        const TraceItem* item = line(i);
        return item && item->visible;
    }
    AppHarness h;
};

TEST_F(LogsPage, EnterSendsTheTrimmedLineEvenWithTheWorldServerDown) {
    EXPECT_FALSE(send_button().enabled);
    ASSERT_TRUE(h.ui.type_into("##console_input", " \t.server info  extra\t "));
    h.ui.press_key(ImGuiKey_Enter);
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Command{Command::ConsoleCommand{".server info  extra"}});
    EXPECT_EQ(h.app().console_input, "");

    h.set_status([](SharedStatus& s) { s.world_ok = true; });
    ASSERT_TRUE(h.ui.type_into("##console_input", "saveall"));
    ASSERT_TRUE(h.ui.click("Envoyer"));
    sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Command{Command::ConsoleCommand{"saveall"}});
    EXPECT_EQ(h.app().console_input, "");
}

TEST_F(LogsPage, BlankLineIsNeverSent) {
    h.set_status([](SharedStatus& s) { s.world_ok = true; });
    ASSERT_TRUE(h.ui.type_into("##console_input", "   "));
    h.ui.press_key(ImGuiKey_Enter);
    ASSERT_TRUE(h.ui.click("Envoyer"));
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.app().console_input, "   ");
}

TEST_F(LogsPage, LinesInMonospaceOldestFirst) {
    add_lines(0, 3);
    h.frame();
    ASSERT_TRUE(line(0) && line(2));
    EXPECT_EQ(line(0)->font, Font::Mono);
    EXPECT_LT(line(0)->min.y, line(2)->min.y);
}

TEST_F(LogsPage, FollowsNewLinesOnlyWhileAtTheEnd) {
    add_lines(0, 300);
    h.frames(3);
    EXPECT_TRUE(shown(299));
    EXPECT_FALSE(shown(0));
    add_lines(300, 310);
    h.frames(2);
    EXPECT_TRUE(shown(309)) << "at the end: follows";

    const TraceItem* last = line(309);
    const ImVec2 over_log((last->min.x + last->max.x) / 2, last->min.y - 40);
    h.ui.scroll_wheel(over_log, 5.0f);
    h.frames(2);
    ASSERT_FALSE(shown(309)) << "scrolled up";
    const float before = line(250)->min.y;
    add_lines(310, 320);
    h.frames(2);
    EXPECT_FALSE(shown(319));
    EXPECT_FLOAT_EQ(line(250)->min.y, before) << "new lines leave the view where it is";

    h.ui.scroll_wheel(over_log, -500.0f);
    h.frames(2);
    EXPECT_TRUE(shown(319));
    add_lines(320, 330);
    h.frames(2);
    EXPECT_TRUE(shown(329)) << "back at the end: follows again";
}

}  // namespace
}  // namespace qro::ui
