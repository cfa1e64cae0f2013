// The server settings editor: the text forms it shares with the configuration
// generator, groups drawn once in the order of their first row, each control
// writing its own key (or removing it when back at the default), "Défaut" per
// row, and two tables that never share the toolkit's state.

#include <gtest/gtest.h>

#include <locale>

#include "support/ui_harness.h"
#include "ui/settings_editor.h"

namespace qro::ui {
namespace {

using server::SettingChoice;
using server::SettingDef;
using test::UiHarness;
namespace kind = server::setting_kind;

constexpr SettingChoice kRealmTypes[] = {
    {"0", "Normal (JcE)"}, {"1", "JcJ"}, {"6", "Jeu de rôle"}, {"8", "Jeu de rôle JcJ"}};

// "Règles" comes back after "Taux": it is still drawn once, first.
const SettingDef kTable[] = {
    {kind::Bool{}, "R.Bool", "Règles", "Interrupteur", "Aide de l'interrupteur.", "0"},
    {kind::Int{1, 70}, "R.Level", "Règles", "Niveau", "", "70"},
    {kind::Float{0.0, 1.0}, "T.Chance", "Taux", "Chance", "", "0.15"},
    {kind::Float{0.0, 5.0}, "T.Rate", "Taux", "Taux d'expérience", "", "1"},
    {kind::Choice{kRealmTypes}, "R.Type", "Règles", "Type de royaume", "", "0"},
    {kind::Text{}, "X.Motd", "Texte", "Message du jour", "", "Bienvenue"},
};

// The editor over a whole-screen window, as in a page.
struct Editor {
    explicit Editor(std::vector<std::string> prefixes = {"t"}) : ui(ImVec2(980, 900)) {
        ui.set_body([this, prefixes](FrameContext&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.display());
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            for (const std::string& prefix : prefixes) draw_conf_table(kTable, conf, prefix);
            ImGui::End();
        });
    }
    const TraceItem* item(std::string_view id) const { return ui.find(id); }
    // Clicks the slider where `value` lies on its range (the toolkit's own
    // geometry: 2 points of padding, the grab's half at each end).
    void click_slider(std::string_view id, double min, double max, double value, bool whole) {
        ui.frame();
        const TraceItem* slider = ui.find(id, 0, WidgetKind::Slider);
        ASSERT_NE(slider, nullptr) << id;
        const float size = slider->max.x - slider->min.x - 4.0f;
        float grab = ImGui::GetStyle().GrabMinSize;
        if (whole) grab = std::max(size / static_cast<float>(max - min + 1), grab);
        const float x =
            slider->min.x + 2.0f + grab * 0.5f + static_cast<float>((value - min) / (max - min)) * (size - grab);
        ui.click_at(ImVec2(x, (slider->min.y + slider->max.y) * 0.5f));
    }

    UiHarness ui;
    ConfMap conf;
};

TEST(SettingTextForms, ReadAndWriteAsTheGeneratorDoes) {
    struct IntCase {
        std::string_view text;
        std::int64_t value;
    } ints[] = {
        {"5", 5},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // Unreadable: 0.
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {" 5", 0},
        {"5 ", 0},
        {"1.5", 0},
        {"abc", 0},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
    };
    for (const IntCase& c : ints) EXPECT_EQ(read_conf_int(c.text), c.value) << '"' << c.text << '"';

    struct FloatCase {
        std::string_view text;
        double value;
    } floats[] = {
        {"0.15", 0.15},
        {"1", 1.0},
        {"+2.5", 2.5},
        {"-0.5", -0.5},
        {"12.50", 12.5},
        // Unreadable: 1.0.
        {"", 1.0},
        {"abc", 1.0},
        {"0,15", 1.0},
        {" 1.5", 1.0},
        {"1.5x", 1.0},
        {"++1", 1.0},
        {"nan", 1.0},
        {"inf", 1.0},
    };
    for (const FloatCase& c : floats) EXPECT_DOUBLE_EQ(read_conf_float(c.text), c.value) << '"' << c.text << '"';

    // A decimal comma in the program's locale changes nothing.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    EXPECT_EQ(format_conf_float(0.15), "0.15");
    EXPECT_EQ(format_conf_float(1.0), "1.00");
    EXPECT_EQ(format_conf_float(12.5), "12.50");
    EXPECT_EQ(format_conf_float(0.1 + 0.05), "0.15");
    EXPECT_EQ(format_conf_int(-12), "-12");
    EXPECT_EQ(format_conf_int(1000000), "1000000");
    EXPECT_EQ(format_conf_int(INT64_MIN), "-9223372036854775808");
    std::locale::global(previous);
}

TEST(SettingsEditor, GroupsOnceInTheOrderOfTheirFirstRow) {
    Editor editor;
    editor.ui.frame();
    std::vector<std::string> headings, labels;
    for (const TraceItem& item : editor.ui.trace().items) {
        if (item.kind != WidgetKind::Label) continue;
        if (item.colour == kGold) {
            EXPECT_EQ(item.font, Font::Strong);
            headings.push_back(item.text);
        } else if (item.text != "modifié") {
            labels.push_back(item.text);
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Règles", "Taux", "Texte"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Interrupteur", "Niveau", "Type de royaume", "Chance",
                                                "Taux d'expérience", "Message du jour"}));
    // Help on the label only, nothing on the control.
    EXPECT_EQ(editor.item("Interrupteur")->hover_text, "Aide de l'interrupteur.");
    EXPECT_EQ(editor.item("##R.Bool")->hover_text, "");
    EXPECT_EQ(editor.ui.find("Défaut"), nullptr);

    UiHarness empty;
    empty.set_body([](FrameContext&) {
        ImGui::Begin("page");
        ConfMap conf;
        draw_conf_table({}, conf, "t");
        ImGui::End();
    });
    empty.frame();
    EXPECT_TRUE(empty.trace().items.empty());
}

TEST(SettingsEditor, UnreadableEntriesShowModifiedAndStayUntilChanged) {
    Editor editor;
    editor.conf = {{"R.Bool", "true"}, {"R.Level", "abc"}, {"R.Type", "3"}, {"T.Rate", "1.00"}};
    const ConfMap before = editor.conf;
    editor.ui.frames(2);
    EXPECT_FALSE(editor.item("##R.Bool")->value);
    EXPECT_EQ(editor.item("##R.Level")->number, 1.0) << "0 kept within 1..70";
    EXPECT_EQ(editor.ui.find("##t-R.Type")->preview, "3");
    EXPECT_EQ(editor.ui.find_all("modifié").size(), 4u) << "\"1.00\" is not the text \"1\"";
    EXPECT_EQ(editor.conf, before) << "drawing rewrites nothing";

    // Ticking stores "1"; choosing the default option removes the key.
    ASSERT_TRUE(editor.ui.click("##R.Bool"));
    EXPECT_EQ(editor.conf.at("R.Bool"), "1");
    ASSERT_TRUE(editor.ui.click("##t-R.Type"));
    for (const TraceItem* entry : {editor.ui.find("Normal (JcE)"), editor.ui.find("JcJ")}) {
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->value) << "no option matches \"3\"";
    }
    ASSERT_TRUE(editor.ui.click("Normal (JcE)"));
    EXPECT_FALSE(editor.conf.contains("R.Type"));
    // An entry equal in value but not in text goes with "Défaut".
    ASSERT_TRUE(editor.ui.click("Défaut##T.Rate"));
    EXPECT_FALSE(editor.conf.contains("T.Rate"));
    EXPECT_EQ(editor.conf.at("R.Level"), "abc");
}

TEST(SettingsEditor, EachDefaultButtonRemovesItsOwnRowOnly) {
    Editor editor;
    editor.conf = {{"R.Bool", "1"}, {"R.Level", "60"}, {"X.Motd", "Salut"}, {"Other.Key", "x"}};
    editor.ui.frame();
    ASSERT_EQ(editor.ui.find_all("Défaut").size(), 3u);
    ASSERT_TRUE(editor.ui.click("Défaut", 1));  // the second row of "Règles"
    EXPECT_EQ(editor.conf, (ConfMap{{"R.Bool", "1"}, {"X.Motd", "Salut"}, {"Other.Key", "x"}}));
    editor.ui.frame();
    EXPECT_EQ(editor.ui.find_all("Défaut").size(), 2u);
}

TEST(SettingsEditor, SlidersAndFieldsStoreTextsAndDropTheDefault) {
    Editor editor;
    editor.ui.frame();
    // A whole number in decimal; back at the default, no entry.
    editor.click_slider("##R.Level", 1, 70, 42, true);
    EXPECT_EQ(editor.conf.at("R.Level"), "42");
    editor.click_slider("##R.Level", 1, 70, 70, true);
    EXPECT_FALSE(editor.conf.contains("R.Level"));

    // Two decimals: back at 0.15 equals the default "0.15"...
    editor.click_slider("##T.Chance", 0, 1, 0.5, false);
    EXPECT_EQ(editor.conf.at("T.Chance"), "0.50");
    editor.click_slider("##T.Chance", 0, 1, 0.15, false);
    EXPECT_FALSE(editor.conf.contains("T.Chance"));
    // ... but back at 1 writes "1.00", not the default's "1".
    editor.click_slider("##T.Rate", 0, 5, 2, false);
    EXPECT_EQ(editor.conf.at("T.Rate"), "2.00");
    editor.click_slider("##T.Rate", 0, 5, 1, false);
    EXPECT_EQ(editor.conf.at("T.Rate"), "1.00");
    editor.ui.frame();
    EXPECT_EQ(editor.ui.find_all("modifié").size(), 1u);

    ASSERT_TRUE(editor.ui.type_into("##X.Motd", " !"));
    EXPECT_EQ(editor.conf.at("X.Motd"), "Bienvenue !");
}

TEST(SettingsEditor, TwoPrefixesKeepTheirPopupsApart) {
    Editor editor({"world", "bots"});
    editor.ui.frame();
    ASSERT_TRUE(editor.ui.click("##world-R.Type"));
    editor.ui.frame();
    EXPECT_TRUE(editor.ui.find("##world-R.Type")->value);
    EXPECT_FALSE(editor.ui.find("##bots-R.Type")->value);
    EXPECT_EQ(editor.ui.find_all("JcJ").size(), 1u);
}

}  // namespace
}  // namespace qro::ui
