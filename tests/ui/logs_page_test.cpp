// The Journaux page: the console line and the log that follows its end.

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/imgui_internals.h"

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
    EXPECT_EQ(h.app().logs.console_input, "");

    h.set_status([](SharedStatus& s) { s.world_ok = true; });
    ASSERT_TRUE(h.ui.type_into("##console_input", "saveall"));
    ASSERT_TRUE(h.ui.click("Envoyer"));
    sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Command{Command::ConsoleCommand{"saveall"}});
    EXPECT_EQ(h.app().logs.console_input, "");
}

// A tab in the line, typed or pasted, separates the words as a space does: the
// line is the one the player meant, and the orchestrator masks its password.
TEST_F(LogsPage, ATabInTheLineSeparatesItsWords) {
    ASSERT_TRUE(h.ui.type_into("##console_input", "account\tcreate\tIVY\tTabOnly77"));
    h.ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(h.sent(), (std::vector{Command{Command::ConsoleCommand{"account create IVY TabOnly77"}}}));

    // Pasted (Ctrl+V) from the desktop's clipboard.
    struct Clipboard {
        static const char* get(void*) { return "account\tset\tpassword\tIVY\tpw12\tpw12"; }
    };
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(ImGui::GetCurrentContext(), h.ui.context());
    io.GetClipboardTextFn = &Clipboard::get;
    ASSERT_TRUE(h.ui.click("##console_input", 0, WidgetKind::TextField));
    io.KeyCtrl = true;
    h.ui.press_key(ImGuiKey_V);
    io.KeyCtrl = false;
    EXPECT_EQ(h.app().logs.console_input, "account set password IVY pw12 pw12");
    EXPECT_EQ(io.GetClipboardTextFn, &Clipboard::get) << "the clipboard is the window's again";
}

// The Tab key in the line types its separator and keeps the keyboard there:
// moved on to "Envoyer", the player's next space would send the half-typed
// line. Escape leaves the line with its text, and Tab then goes on.
TEST_F(LogsPage, TheTabKeyTypesASeparatorAndEscapeLeavesTheLine) {
    h.set_status([](SharedStatus& s) { s.world_ok = true; });
    ASSERT_TRUE(h.ui.type_into("##console_input", "account"));
    h.ui.press_key(ImGuiKey_Tab);
    h.ui.press_key(ImGuiKey_Space);
    EXPECT_TRUE(h.sent().empty()) << "nothing half-typed is sent";
    h.ui.type_text("create IVY pw12");
    EXPECT_EQ(h.app().logs.console_input, "account create IVY pw12");

    h.ui.press_key(ImGuiKey_Escape);
    EXPECT_EQ(h.app().logs.console_input, "account create IVY pw12") << "Escape keeps the text";
    EXPECT_EQ(active_id(), 0u) << "the line has let the keyboard go";
    h.ui.press_key(ImGuiKey_Tab);
    h.ui.press_key(ImGuiKey_Space);
    EXPECT_EQ(h.sent(), (std::vector{Command{Command::ConsoleCommand{"account create IVY pw12"}}}));
}

TEST_F(LogsPage, BlankLineIsNeverSent) {
    h.set_status([](SharedStatus& s) { s.world_ok = true; });
    ASSERT_TRUE(h.ui.type_into("##console_input", "   "));
    h.ui.press_key(ImGuiKey_Enter);
    ASSERT_TRUE(h.ui.click("Envoyer"));
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.app().logs.console_input, "   ");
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
    // Only the lines in view are drawn: follow one of them.
    int in_view = 308;
    while (in_view > 0 && !shown(in_view)) --in_view;
    ASSERT_TRUE(shown(in_view));
    const float before = line(in_view)->min.y;
    add_lines(310, 320);
    h.frames(2);
    EXPECT_FALSE(shown(319));
    ASSERT_TRUE(shown(in_view));
    EXPECT_FLOAT_EQ(line(in_view)->min.y, before) << "new lines leave the view where it is";

    h.ui.scroll_wheel(over_log, -500.0f);
    h.frames(2);
    EXPECT_TRUE(shown(319));
    add_lines(320, 330);
    h.frames(2);
    EXPECT_TRUE(shown(329)) << "back at the end: follows again";
}

// A full log costs only the lines in view, and long lines still wrap: the view
// is laid out as when every line is drawn.
TEST_F(LogsPage, OnlyTheLinesInViewAreDrawnLongOnesWrapped) {
    const std::string long_tail(300, 'x');
    shared::LogLines log;
    for (int i = 0; i < 3000; ++i)
        log.push_back("12:00:00 ligne " + std::to_string(i) + (i % 7 == 0 ? " " + long_tail : "") +
                      (i % 500 == 3 ? "\tavec\ttabulations" : ""));
    h.set_status([&](SharedStatus& s) { s.log = log; });
    h.frames(3);
    const auto log_area = [&] {
        for (const auto& area : h.ui.scroll_areas())
            if (area.name.find("##log") != std::string::npos) return area;
        throw std::runtime_error("no log area");
    };

    // Every line laid out, in an area of the same size scrolled as far.
    const auto area = log_area();
    test::UiHarness whole;
    float scroll = area.scroll;
    whole.set_body([&](FrameContext&) {
        ImGui::SetNextWindowPos(area.min);
        ImGui::Begin("whole", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::BeginChild("##log", ImVec2(area.max.x - area.min.x, area.max.y - area.min.y));
        ImGui::SetScrollY(scroll);
        for (const std::string& line : log) mono(line);
        ImGui::EndChild();
        ImGui::End();
    });
    const auto check = [&](const char* where) {
        const auto shown_area = log_area();
        scroll = shown_area.scroll;
        whole.frames(3);
        const auto reference = whole.scroll_areas().at(0);
        EXPECT_FLOAT_EQ(shown_area.scroll_max, reference.scroll_max) << where;
        std::size_t drawn = 0;
        for (const TraceItem& item : h.ui.trace().items) {
            if (!item.text.starts_with("12:00:00 ligne ")) continue;
            ++drawn;
            const TraceItem* same = whole.find(item.text);
            ASSERT_NE(same, nullptr);
            EXPECT_FLOAT_EQ(item.min.y - shown_area.min.y, same->min.y - reference.min.y) << where << item.text;
            EXPECT_FLOAT_EQ(item.max.y - item.min.y, same->max.y - same->min.y) << where << item.text;
        }
        EXPECT_GT(drawn, 0u) << where;
        EXPECT_LT(drawn, 100u) << where;
    };
    EXPECT_TRUE(shown(2999)) << "the view follows the end";
    check("at the end");
    h.ui.scroll_wheel(area.wheel_point, 1500.0f);
    h.frames(2);
    check("in the middle");
    h.ui.scroll_wheel(area.wheel_point, 100000.0f);
    h.frames(2);
    EXPECT_TRUE(shown(1)) << "scrolled to the top";
    check("at the top");

    // Lines leave the front and others arrive, long ones among them: each line
    // is laid out once, and what is shown still matches every line laid out.
    h.set_status([&](SharedStatus& s) {
        for (int i = 3000; i < 3700; ++i) {
            log.pop_front();
            log.push_back("12:00:00 ligne " + std::to_string(i) + (i % 3 == 0 ? " " + long_tail : ""));
        }
        s.log = log;
        s.log_dropped += 700;
    });
    h.frames(2);
    check("after lines left the front");
    h.ui.scroll_wheel(area.wheel_point, -100000.0f);
    h.frames(2);
    EXPECT_TRUE(shown(3698));
    check("at the new end");
}

}  // namespace
}  // namespace qro::ui
