// The PlayerBots page: the random-bot count stored in the settings copy and
// sent, the deletion's enabling rules and reason, the character count, the
// module switch and the chat guide.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::Phase;
using test::AppHarness;

// The delete button's caption. It is also the text looked up for its hover.
constexpr std::string_view kDeleteBots = "Supprimer tous les bots aléatoires";
constexpr std::string_view kDeleteReason =
    "Arrêtez d'abord le serveur : les bots aléatoires sont connectés tant qu'il tourne.";
constexpr std::string_view kNoBotsYet =
    "aucun pour l'instant : le module les crée au démarrage du serveur selon le nombre demandé ci-dessous.";

// Every test here starts the harness on the "bots" page.
test::AppHarnessOptions bots_page() { return {.start_word = "bots"}; }

TEST(PlayerBotsPage, ApplyStoresBothOverridesAndSendsTheCount) {
    // For 0, 50 and 500 alike, the minimum preset to "7" is overwritten, and the maximum is set to
    // the same count.
    for (std::uint32_t count : {50u, 0u, 500u}) {
        AppHarness h(bots_page());
        // A minimum stored before the click, so that the check after it shows the click overwrote
        // it.
        h.app().settings_copy.conf["AiPlayerbot.MinRandomBots"] = "7";
        h.app().playerbots.random_bot_count = count;
        h.frames(2);
        ASSERT_TRUE(h.ui.click("Appliquer ce nombre"));
        const std::string text = std::to_string(count);
        EXPECT_EQ(h.app().settings_copy.conf.at("AiPlayerbot.MinRandomBots"), text);
        EXPECT_EQ(h.app().settings_copy.conf.at("AiPlayerbot.MaxRandomBots"), text);
        EXPECT_EQ(h.sent(), (std::vector{Command{Command::SetRandomBotCount{count}}}));
        // 50 is the rows' default: kept in the map, shown without the marker.
        h.frame();
        // For 0 and 500 the row is off its default, so its "Défaut" button is drawn; for 50 it is
        // not.
        EXPECT_EQ(h.ui.find("Défaut##AiPlayerbot.MaxRandomBots") == nullptr, count == 50) << count;
    }

    AppHarness busy(bots_page());
    // In StartingWorld the button is disabled. The click still finds it, but it sends nothing and
    // writes no setting.
    busy.set_phase(Phase::StartingWorld);
    busy.frames(2);
    EXPECT_FALSE(busy.ui.find("Appliquer ce nombre")->enabled);
    ASSERT_TRUE(busy.ui.click("Appliquer ce nombre"));
    EXPECT_TRUE(busy.sent().empty());
    EXPECT_FALSE(busy.app().settings_copy.conf.contains("AiPlayerbot.MinRandomBots"));
}

// After a restart the slider shows the count saved in the maximum.
TEST(PlayerBotsPage, TheSliderStartsAtTheSavedCount) {
    struct Case {
        std::optional<std::string> maximum;
        std::uint32_t shown;
    } cases[] = {{std::nullopt, 50}, {"120", 120}, {"0", 0}, {"1500", 500}, {"beaucoup", 50}};
    for (const Case& c : cases) {
        settings::Settings saved;
        saved.conf["AiPlayerbot.MinRandomBots"] = "5";
        if (c.maximum) saved.conf["AiPlayerbot.MaxRandomBots"] = *c.maximum;
        AppHarness h({.settings = saved, .start_word = "bots"});
        h.frame();
        EXPECT_EQ(h.app().playerbots.random_bot_count, c.shown) << c.maximum.value_or("-");
        EXPECT_EQ(h.ui.find("##random_bot_count", 0, WidgetKind::Slider)->number, c.shown);
    }
}

TEST(PlayerBotsPage, DeletionNeedsAQuietStoppedServerAndBotsToDelete) {
    struct Case {
        Phase phase;
        bool world_up;
        std::optional<std::uint64_t> characters;
        bool enabled;
    } cases[] = {
        {Phase::Installed, false, 12, true},    {Phase::InError, false, 1, true},
        {Phase::Installed, false, 0, false},    {Phase::Installed, false, std::nullopt, false},
        {Phase::Ready, true, 12, false},        {Phase::InError, true, 12, false},
        {Phase::Maintenance, false, 12, false}, {Phase::Stopping, false, 12, false},
    };
    for (const Case& c : cases) {
        AppHarness h(bots_page());
        h.set_status([&](orchestrator::SharedStatus& s) {
            s.phase = c.phase;
            s.world_ok = c.world_up;
            // The world server counts as up through both world_ok and the held world_server, and
            // each case sets both to the same value.
            s.held.world_server = c.world_up;
            s.random_bot_characters = c.characters;
        });
        h.frames(2);
        const TraceItem* button = h.ui.find(kDeleteBots);
        ASSERT_NE(button, nullptr);
        // The phase is printed as its number to identify the failing case.
        EXPECT_EQ(button->enabled, c.enabled) << static_cast<int>(c.phase);
        // The reason shows only while the button may not act.
        EXPECT_EQ(button->hover_text, c.enabled ? "" : kDeleteReason) << static_cast<int>(c.phase);
        EXPECT_EQ(h.ui.hover(kDeleteBots), c.enabled ? "" : kDeleteReason);
        ASSERT_TRUE(h.ui.click(kDeleteBots));
        // An enabled click opens a pending confirmation; a disabled one opens none.
        EXPECT_EQ(h.app().pending_confirm.has_value(), c.enabled);
        EXPECT_TRUE(h.sent().empty()) << "only the confirmation sends";
        if (c.enabled) {
            EXPECT_EQ(test::answer_confirmer(h),
                      (test::ConfirmSeen{"Supprimer les bots aléatoires", "", {Command{Command::DeleteRandomBots{}}}}));
        }
    }
}

// The count is read from a running database: a count not read says why,
// never that there are none.
TEST(PlayerBotsPage, TheCharacterCountSaysWhyItShowsNoNumber) {
    constexpr std::string_view kStopped =
        "inconnu : la base de données est arrêtée, le nombre est lu quand le serveur tourne.";
    constexpr std::string_view kNotYetRead = "lu à la fin du démarrage du serveur.";
    struct Case {
        bool db_ok, read;
        std::optional<std::uint64_t> count;
        std::string_view shown;
    } cases[] = {
        {false, false, std::nullopt, kStopped},
        {false, true, 0, kStopped},  // read before the stop, when the module had made none yet
        {false, true, 12, "12"},     // what was read stays
        {true, false, std::nullopt, kNotYetRead},
        {true, true, 0, kNoBotsYet},
        {true, true, std::nullopt, kNoBotsYet},
    };
    for (const Case& c : cases) {
        AppHarness h(bots_page());
        h.set_status([&](orchestrator::SharedStatus& s) {
            s.db_ok = c.db_ok;
            s.accounts_read = c.read;
            s.random_bot_characters = c.count;
        });
        h.frames(2);
        const TraceItem* shown = h.ui.find(c.shown);
        ASSERT_NE(shown, nullptr) << c.shown;
        // Only a count above 0 is drawn without a colour. std::nullopt compares below 0u, so a
        // missing count is amber too.
        EXPECT_EQ(shown->colour, c.count > 0u ? std::nullopt : std::optional<Rgb>(kAmber)) << c.shown;
        // Exactly one of the three explanations is drawn, the one the case expects.
        for (std::string_view other : {kStopped, kNotYetRead, kNoBotsYet}) {
            EXPECT_TRUE(other == c.shown || h.ui.find(other) == nullptr) << other;
        }
    }
}

TEST(PlayerBotsPage, CharacterCountNoticeAndModuleSwitch) {
    AppHarness h(bots_page());
    h.set_status([](orchestrator::SharedStatus& s) {
        s.db_ok = true;
        s.accounts_read = true;
    });
    h.frames(2);
    // A database read without any count still gives the amber no-bots text.
    const TraceItem* none = h.ui.find(kNoBotsYet);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->colour, kAmber);

    h.set_status([](orchestrator::SharedStatus& s) {
        s.random_bot_characters = 0;
        s.notice = Notice{"50 bots aléatoires demandés : appliqué au prochain démarrage du serveur.",
                          NoticePage::PlayerBots, NoticeKind::Done};
    });
    h.frame();
    EXPECT_NE(h.ui.find(kNoBotsYet), nullptr) << "0 counts as none";
    const TraceItem* notice = h.ui.find("50 bots aléatoires demandés : appliqué au prochain démarrage du serveur.");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, kGreen) << "what was done is no warning";

    h.set_status([](orchestrator::SharedStatus& s) { s.random_bot_characters = 1234; });
    h.frame();
    EXPECT_EQ(h.ui.find(kNoBotsYet), nullptr);
    ASSERT_NE(h.ui.find("1234"), nullptr);
    // A real count is drawn in the Strong font.
    EXPECT_EQ(h.ui.find("1234")->font, Font::Strong);

    const bool before = h.app().settings_copy.partybots_enabled;
    // The switch flips the setting in the settings copy each time it is clicked.
    ASSERT_TRUE(h.ui.click("Activer le module PlayerBots"));
    EXPECT_NE(h.app().settings_copy.partybots_enabled, before);
    EXPECT_TRUE(h.sent().empty()) << "saved only by a save button";
}

TEST(PlayerBotsPage, ChatGuideListsTheFifteenCommandsInMonospace) {
    AppHarness h(bots_page());
    h.frame();
    std::vector<std::string> commands;
    // The chat guide's commands are exactly the Label items drawn in the Mono font. Other
    // monospace labels on the page would change the count.
    for (const TraceItem& item : h.ui.trace().items)
        if (item.kind == WidgetKind::Label && item.font == Font::Mono) commands.push_back(item.text);
    ASSERT_EQ(commands.size(), 15u);
    EXPECT_EQ(commands.front(), ".bot group");
    EXPECT_EQ(commands.back(), ".rndbot stats (compte MJ 2+)");
    EXPECT_NE(h.ui.find("Commandes à taper dans le chat du jeu (aucun niveau GM requis sauf mention)"), nullptr);
}

}  // namespace
}  // namespace qro::ui
