// The Monde page over the real world table, and the resets and reminder it
// shares with the PlayerBots page.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "server/settings_tables.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/settings_editor.h"

namespace qro::ui {
namespace {

using orchestrator::Phase;
using test::AppHarness;

// A sentence, not a button's caption.
constexpr std::string_view kReminder =
    "Serveur en marche : les réglages enregistrés s'appliqueront à son prochain démarrage.";

// The control of a row, whatever its kind.
const TraceItem* control_of(const test::UiHarness& ui, const server::SettingDef& row, std::string_view prefix) {
    // A row's control is found either by "##key" or by "##prefix-key". The first form wins when
    // both exist.
    if (const TraceItem* item = ui.find("##" + std::string(row.key))) return item;
    return ui.find("##" + std::string(prefix) + "-" + std::string(row.key));
}

// Headings are recognised as strong gold labels. There must be nine of them and all nine distinct.
// Each WORLD_SETTINGS row must show its label exactly once and have a control.
TEST(WorldPage, ShowsEverySettingUnderItsNineHeadings) {
    AppHarness h({.start_word = "world"});
    h.frame();
    EXPECT_NE(h.ui.find("Réglages du monde (mangosd.conf)"), nullptr);
    std::vector<std::string> headings;
    for (const TraceItem& item : h.ui.trace().items)
        if (item.kind == WidgetKind::Label && item.font == Font::Strong && item.colour == kGold)
            headings.push_back(item.text);
    EXPECT_EQ(headings.size(), 9u);
    EXPECT_EQ(std::set<std::string>(headings.begin(), headings.end()).size(), 9u);
    for (const server::SettingDef& row : server::WORLD_SETTINGS) {
        EXPECT_EQ(h.ui.find_all(row.label).size(), 1u) << row.label;
        EXPECT_NE(control_of(h.ui, row, "world"), nullptr) << row.key;
    }
}

TEST(WorldPage, DefaultOnARowRemovesThatKeyOnly) {
    settings::Settings settings;
    // Two of these keys are world settings and get a "Défaut" button. The PlayerBots key gets none
    // on this page.
    settings.conf = {{"MaxPlayerLevel", "60"}, {"StartPlayerLevel", "10"}, {"AiPlayerbot.MinRandomBots", "5"}};
    AppHarness h({.settings = settings, .start_word = "world"});
    h.frames(2);
    ASSERT_EQ(h.ui.find_all("Défaut").size(), 2u);
    // The second "Défaut" belongs to StartPlayerLevel, so only that key leaves the working copy.
    // The PlayerBots key stays.
    ASSERT_TRUE(h.ui.click("Défaut", 1));
    EXPECT_EQ(h.app().settings_copy.conf, (ConfMap{{"MaxPlayerLevel", "60"}, {"AiPlayerbot.MinRandomBots", "5"}}));
    EXPECT_TRUE(h.sent().empty()) << "nothing is saved or sent";
}

TEST(SettingsPages, EachResetRemovesTheKeysOfItsOwnTableOnly) {
    // Two world keys, three PlayerBots keys and one key of neither table. Each page's reset must
    // leave the other table's keys and the unknown key in place.
    ConfMap mixed = {{"GameType", "1"},
                     {"Rate.XP.Kill", "2.00"},
                     {"AiPlayerbot.MinRandomBots", "80"},
                     {"AiPlayerbot.MaxRandomBots", "80"},
                     {"AiPlayerbot.RandomBotAutologin", "0"},
                     {"Unknown.Key", "kept"}};
    struct Case {
        std::string_view word;
        ConfMap left;
    } cases[] = {
        {"world",
         {{"AiPlayerbot.MinRandomBots", "80"},
          {"AiPlayerbot.MaxRandomBots", "80"},
          {"AiPlayerbot.RandomBotAutologin", "0"},
          {"Unknown.Key", "kept"}}},
        {"bots", {{"GameType", "1"}, {"Rate.XP.Kill", "2.00"}, {"Unknown.Key", "kept"}}},
    };
    for (const Case& c : cases) {
        settings::Settings settings;
        settings.conf = mixed;
        // windowed and random_bot_count are set to values the resets must leave alone, so a reset
        // that touched them would show.
        settings.windowed = false;
        AppHarness h({.settings = settings, .start_word = std::string(c.word)});
        h.app().playerbots.random_bot_count = 80;
        h.frames(2);  // the panels settle
        ASSERT_TRUE(h.ui.click("Tout remettre aux valeurs par défaut")) << c.word;
        EXPECT_EQ(h.app().settings_copy.conf, c.left) << c.word;
        EXPECT_FALSE(h.app().settings_copy.windowed);
        EXPECT_EQ(h.app().playerbots.random_bot_count, 80u);
        EXPECT_TRUE(h.sent().empty());
    }
}

// The reminder shows while the server runs; its line stays in every phase, so
// that the buttons and boxes below never move under the pointer, at the
// window's smallest size too.
TEST(SettingsPages, ReminderOnlyWhileTheServerRunsOnALineThatStays) {
    const struct {
        std::string word;
        std::string_view below;
    } pages[] = {{"world", "Enregistrer les réglages du monde"}, {"bots", "Enregistrer les réglages PlayerBots"}};
    for (const auto& page : pages) {
        std::optional<float> button_top;
        // Every Phase from 0 through Maintenance gets a fresh harness at 760 by 520, so each
        // phase's layout is measured on its own.
        for (int p = 0; p <= static_cast<int>(Phase::Maintenance); ++p) {
            const auto phase = static_cast<Phase>(p);
            AppHarness h({.start_word = page.word, .display = ImVec2(760, 520)});
            h.set_phase(phase);
            h.frames(2);
            const TraceItem* reminder = h.ui.find(kReminder, 0, WidgetKind::Label);
            // The old save caption must never appear as a label in any phase.
            EXPECT_EQ(h.ui.find("Enregistrer (appliqué au prochain démarrage du serveur)", 0, WidgetKind::Label),
                      nullptr);
            // Only Ready and GameRunning count as a running server.
            const bool running = phase == Phase::Ready || phase == Phase::GameRunning;
            ASSERT_EQ(reminder != nullptr, running) << page.word << " phase " << p;
            if (reminder) {
                EXPECT_EQ(reminder->colour, kAmber);
            }
            const float top = h.ui.button(page.below).min.y;
            // The first phase's button top is the reference, and every later phase must match it
            // exactly.
            if (!button_top) button_top = top;
            EXPECT_EQ(top, *button_top) << page.word << " phase " << p;
        }
    }
}

// A save's outcome shows on the page that saved, beside its button: not on the
// other settings pages, and it pushes no button down.
TEST(SettingsPages, ASavesOutcomeShowsOnThePageThatSavedOnly) {
    AppHarness h({.start_word = "settings"});
    h.frames(2);
    // The maintenance button's position is taken before any save, to check later that the outcome
    // did not push it.
    const float maintenance = h.ui.button("Générer les mmaps (long)").min.y;
    h.app().current_tab = MainTab::TabWorld;
    h.frames(2);
    const std::string first_row(server::WORLD_SETTINGS[0].label);
    const float rows = h.ui.item(first_row).min.y;
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages du monde"));
    // The outcome shows only after the shared status counts one more settings save.
    h.set_status([](orchestrator::SharedStatus& s) { ++s.settings_saves; });
    h.frame();
    EXPECT_NE(h.ui.find("Réglages enregistrés."), nullptr);
    // The first row has not moved, so the outcome sits beside the button and not above the
    // settings.
    EXPECT_EQ(h.ui.item(first_row).min.y, rows);
    // The PlayerBots and settings pages must not show the outcome saved from the world page.
    for (const MainTab tab : {MainTab::TabPlayerBots, MainTab::TabSettings}) {
        h.app().current_tab = tab;
        h.frames(2);
        EXPECT_EQ(h.ui.find("Réglages enregistrés."), nullptr) << tab_caption(tab);
    }
    EXPECT_EQ(h.ui.button("Générer les mmaps (long)").min.y, maintenance);
}

}  // namespace
}  // namespace qro::ui
