// The controls: greyed buttons, hover texts by state, text fields on
// std::string.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/controls.h"

namespace qro::ui {
namespace {

using test::UiHarness;

TEST(Controls, DisabledButtonIgnoresClicksAndShowsItsOwnHoverText) {
    UiHarness ui;
    bool enabled = false;
    int clicks = 0;
    ui.set_body([&](FrameContext&) {
        ImGui::Begin("w");
        if (button("Agir", {.enabled = enabled, .hover = "quand actif", .hover_disabled = "pourquoi pas"})) ++clicks;
        ImGui::End();
    });
    ui.frame();
    EXPECT_FALSE(ui.find("Agir")->enabled);
    EXPECT_EQ(ui.find("Agir")->hover_text, "pourquoi pas");
    ASSERT_TRUE(ui.click("Agir"));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ui.hover("Agir"), "pourquoi pas");

    enabled = true;
    ui.frame();
    EXPECT_TRUE(ui.find("Agir")->enabled);
    ASSERT_TRUE(ui.click("Agir"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ui.hover("Agir"), "quand actif");
}

TEST(Controls, TextFieldEditsAStringAndReportsEnter) {
    UiHarness ui;
    std::string text = "abc";
    TextFieldEvents last;
    int entered = 0;
    ui.set_body([&](FrameContext&) {
        ImGui::Begin("w");
        last = text_field("##champ", text);
        if (last.entered) ++entered;
        ImGui::End();
    });
    ui.frame();
    ASSERT_TRUE(ui.type_into("##champ", " déjà…"));
    EXPECT_EQ(text, "abc déjà…");
    EXPECT_TRUE(last.changed);
    ui.frame();
    EXPECT_FALSE(last.changed);
    // Long input grows the string past its first capacity.
    ui.type_text(std::string(300, 'z'));
    EXPECT_EQ(text.size(), std::string("abc déjà…").size() + 300);
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(entered, 1);
}

}  // namespace
}  // namespace qro::ui
