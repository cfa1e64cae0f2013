// The window of a second launcher on an installation: its text, shown whole at
// its size, and its one button, which closes it; --quit-after closes it too.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/already_open.h"

namespace qro::ui {
namespace {

TEST(AlreadyOpen, SaysSoAndItsOneButtonClosesIt) {
    for (const bool by_deadline : {false, true}) {
        test::UiHarness ui(ImVec2(kAlreadyOpenWidth, kAlreadyOpenHeight));
        AlreadyOpenWindow window = new_already_open_window("/jeux/Quillmere", by_deadline ? 0 : 3600);
        ui.set_body([&](FrameContext& context) { draw_already_open_window(window, context); });
        if (by_deadline) {
            ui.frames(2);
            EXPECT_TRUE(ui.closed());
            continue;
        }
        ui.frames(2);
        EXPECT_FALSE(ui.closed());
        for (const char* text : {"Le launcher est déjà ouvert pour cette installation.", "/jeux/Quillmere"})
            EXPECT_TRUE(fully_shown(ui.item(text))) << text;
        int buttons = 0;
        for (const TraceItem& item : ui.trace().items) buttons += item.kind == WidgetKind::Button;
        EXPECT_EQ(buttons, 1);
        EXPECT_TRUE(fully_shown(ui.button("Fermer")));
        ASSERT_TRUE(ui.click("Fermer"));
        ui.frame();
        EXPECT_TRUE(ui.closed());
    }
}

// Its one button has the keyboard from the start: Enter, Space or Escape
// closes the window without a Tab first.
TEST(AlreadyOpen, EnterSpaceOrEscapeClosesItAtOnce) {
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space, ImGuiKey_Escape}) {
        test::UiHarness ui(ImVec2(kAlreadyOpenWidth, kAlreadyOpenHeight));
        AlreadyOpenWindow window = new_already_open_window("/jeux/Quillmere", 3600);
        ui.set_body([&](FrameContext& context) { draw_already_open_window(window, context); });
        ui.frames(2);
        ui.press_key(key);
        ui.frame();
        EXPECT_TRUE(ui.closed()) << key;
    }
}

}  // namespace
}  // namespace qro::ui
