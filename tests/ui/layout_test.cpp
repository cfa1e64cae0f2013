// The layout: wrapping rows, the bounded and filling scroll areas.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/controls.h"
#include "ui/layout.h"

namespace qro::ui {
namespace {

using test::UiHarness;

// At 900 wide the four buttons share one line; at 300 the last one drops below the first; at
// either width no traced item may pass the window's right edge.
TEST(Layout, WrapRowStartsANewLineOnlyWhenTheNextItemDoesNotFit) {
    for (float width : {900.0f, 300.0f}) {
        UiHarness ui(ImVec2(width, 400));
        ui.set_body([&](FrameContext&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 400));
            ImGui::Begin("w");
            WrapRow row;
            for (const char* caption : {"VÉRIFIER LES FICHIERS", "RÉPARER", "SAUVEGARDER", "RESTAURER"})
                wrap_button(row, caption);
            ImGui::End();
        });
        ui.frame();
        const TraceItem* first = ui.find("VÉRIFIER LES FICHIERS");
        const TraceItem* last = ui.find("RESTAURER");
        EXPECT_EQ(last->min.y > first->min.y, width == 300.0f) << width;
        for (const TraceItem& item : ui.trace().items) EXPECT_LE(item.max.x, width) << item.text;
    }
}

// The scroll area is capped at 200: three lines leave it well under 80 high, while sixty lines
// make it exactly 200.
TEST(Layout, BoundedScrollShrinksToItsContentUpToItsLimit) {
    for (int lines : {3, 60}) {
        UiHarness ui;
        float height = 0;
        ui.set_body([&](FrameContext&) {
            ImGui::SetNextWindowSize(ImVec2(400, 680));
            ImGui::Begin("w");
            const float top = ImGui::GetCursorPosY();
            {
                BoundedScroll scroll("##zone", 200.0f);
                for (int i = 0; i < lines; ++i) label("ligne " + std::to_string(i));
            }
            // Height is the cursor's advance across the area minus the item spacing added after
            // it, so it measures the area alone.
            height = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
            ImGui::End();
        });
        ui.frames(3);
        if (lines == 3) EXPECT_LT(height, 80.0f);
        else EXPECT_FLOAT_EQ(height, 200.0f);
    }
}

// With stick_to_bottom the log follows new lines only while its view is at the end.
TEST(Layout, FillScrollFollowsTheEndOnlyWhileItIsThere) {
    UiHarness ui;
    int lines = 100;
    ui.set_body([&](FrameContext&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w");
        {
            FillScroll scroll("##journal", 0.0f, /*stick_to_bottom=*/true);
            for (int i = 0; i < lines; ++i) mono("ligne " + std::to_string(i));
        }
        ImGui::End();
    });
    auto last_visible = [&] { return ui.find("ligne " + std::to_string(lines - 1))->visible; };
    ui.frames(3);
    EXPECT_TRUE(last_visible());
    // 100 lines overflow a 300-high window, so following the end pushes the first line out of
    // view.
    EXPECT_FALSE(ui.find("ligne 0")->visible);
    lines = 120;
    ui.frames(2);
    EXPECT_TRUE(last_visible()) << "new lines are followed at the end";

    // A positive wheel amount over the window's centre scrolls up, away from the end.
    ui.scroll_wheel(ImVec2(200, 150), 5.0f);
    lines = 140;
    ui.frames(2);
    EXPECT_FALSE(last_visible()) << "scrolled up: the view stays";

    // A large negative wheel amount scrolls back down to the end, which turns following on again.
    ui.scroll_wheel(ImVec2(200, 150), -1000.0f);
    lines = 160;
    ui.frames(2);
    EXPECT_TRUE(last_visible()) << "back at the end: followed again";
}

}  // namespace
}  // namespace qro::ui
