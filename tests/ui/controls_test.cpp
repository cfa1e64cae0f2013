// The controls: greyed buttons, hover texts by state, text fields on
// std::string.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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

// A wrapped text breaks between words only: a version, a file name or a path
// stays whole on its line, where the toolkit alone would break after a point;
// French punctuation stays beside its word.
TEST(Controls, WrappedTextsBreakBetweenWordsOnly) {
    const std::vector<std::string> tokens = {"2.4.3.8606",          "expansion-locale-frFR.MPQ",
                                             "C:\\Jeux\\WoW\\Data", "tbccharacters.sql",
                                             "« Générer",           "mmaps »",
                                             "vérification :"};
    std::string text = "vérification : composants OK, client";
    for (const std::string& token : tokens) text += " " + token + " les";
    for (float width : {190.0f, 230.0f, 310.0f, 420.0f}) {
        UiHarness ui;
        std::string broken;
        ui.set_body([&](FrameContext&) {
            ImGui::Begin("w");
            broken = break_lines(text, width);
            ImGui::End();
        });
        ui.frame();
        std::vector<std::string> lines;
        std::istringstream in(broken);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_GT(lines.size(), 1u) << width;
        for (const std::string& token : tokens)
            EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return l.find(token) != l.npos; }))
                << width << ": " << token << " broken in\n"
                << broken;
        for (const std::string& line : lines) EXPECT_LE(ImGui::CalcTextSize(line.c_str()).x, width + 0.5f) << line;
    }
    // A word wider than the whole width goes on as many lines as it needs.
    UiHarness ui;
    std::string broken;
    ui.set_body([&](FrameContext&) {
        ImGui::Begin("w");
        broken = break_lines(std::string(200, 'x'), 100.0f);
        ImGui::End();
    });
    ui.frame();
    EXPECT_GT(std::ranges::count(broken, '\n'), 2);
    EXPECT_EQ(std::ranges::count(broken, 'x'), 200);
}

// A label wraps the same way, within the width it has.
TEST(Controls, ALabelWrapsBetweenWords) {
    UiHarness ui;
    const std::string text = "client 2.4.3.8606 (/home/joueur/Jeux/World of Warcraft), MPQ manquants : 0";
    float expected = 0;
    ui.set_body([&](FrameContext&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(260, 300));
        ImGui::Begin("w");
        expected = wrapped_text_height(text, 260 - 2 * ImGui::GetStyle().WindowPadding.x);
        label(text);
        ImGui::End();
    });
    ui.frame();
    const TraceItem& item = ui.item(text);
    EXPECT_GT(item.max.y - item.min.y, 2 * ImGui::GetFontSize());
    EXPECT_EQ(item.max.y - item.min.y, expected);
    EXPECT_LE(item.max.x, 260.0f);
}

}  // namespace
}  // namespace qro::ui
