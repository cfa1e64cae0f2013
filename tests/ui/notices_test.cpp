// The orchestrator's notice shows on the page of the action it answers, in the
// colour of its kind, on a line that moves nothing when it comes or goes.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::SharedStatus;
using test::AppHarness;

struct PagePlace {
    NoticePage page;
    MainTab tab;
};
const PagePlace kPlaces[] = {
    {NoticePage::Accounts, MainTab::TabAccounts}, {NoticePage::PlayerBots, MainTab::TabPlayerBots},
    {NoticePage::Patches, MainTab::TabPatches},   {NoticePage::Database, MainTab::TabDatabase},
    {NoticePage::Backups, MainTab::TabBackups},   {NoticePage::Settings, MainTab::TabSettings},
    {NoticePage::AddOns, MainTab::TabSettings},
};

TEST(Notices, ANoticeShowsOnlyOnThePageOfItsAction) {
    const std::string text = "Un avis de test";
    for (const PagePlace& place : kPlaces) {
        AppHarness h({.display = {980, 1400}});
        h.set_status([&](SharedStatus& s) { s.notice = Notice{text, place.page, NoticeKind::Done}; });
        for (int t = 0; t < kTabCount; ++t) {
            h.app().current_tab = static_cast<MainTab>(t);
            h.frame();
            const bool own = static_cast<MainTab>(t) == place.tab;
            EXPECT_EQ(h.ui.find_all(text).size(), own ? 1u : 0u)
                << "page " << static_cast<int>(place.page) << " on " << tab_caption(static_cast<MainTab>(t));
        }
    }
}

TEST(Notices, RedOnlyForAFailure) {
    const struct {
        NoticeKind kind;
        Rgb colour;
    } cases[] = {{NoticeKind::Done, kGreen}, {NoticeKind::Refused, kAmber}, {NoticeKind::Failed, kErrorRed}};
    for (const auto& c : cases) {
        AppHarness h({.start_word = "backups"});
        h.set_status([&](SharedStatus& s) {
            s.notice = Notice{"Diagnostic exporté : /x.zip", NoticePage::Backups, c.kind};
        });
        h.frame();
        EXPECT_EQ(h.ui.item("Diagnostic exporté : /x.zip").colour, c.colour) << static_cast<int>(c.kind);
    }
}

// A notice coming and going leaves what is below it where the pointer expects it.
TEST(Notices, ANoticeComingOrGoingMovesNothingBelowIt) {
    const struct {
        const char* word;
        NoticePage page;
        const char* below;  // a text drawn below the notice
    } cases[] = {
        {"backups", NoticePage::Backups, "Aucune sauvegarde pour l'instant."},
        {"accounts", NoticePage::Accounts,
         "La base de données est arrêtée : la liste des comptes est lue quand le serveur tourne."},
        {"patches", NoticePage::Patches,
         "Aucun patch supplémentaire : seules les archives officielles sont présentes."},
        {"settings", NoticePage::Settings, "Ajouter un AddOn (zip)…"},
        {"settings", NoticePage::AddOns, "Aucun AddOn installé."},
        {"bots", NoticePage::PlayerBots, "Enregistrer les réglages PlayerBots"},
    };
    for (const auto& c : cases) {
        AppHarness h({.start_word = c.word, .display = {980, 1400}});
        h.frames(2);
        const float before = h.ui.find(c.below)->min.y;
        h.set_status([&](SharedStatus& s) { s.notice = Notice{"Avis", c.page, NoticeKind::Failed}; });
        h.frame();
        ASSERT_NE(h.ui.find("Avis"), nullptr) << c.word;
        EXPECT_EQ(h.ui.find(c.below)->min.y, before) << c.word << " " << c.below;
    }
}

// At the smallest size an answer shows where the player is: on the pages
// whose buttons are in view without scrolling, their notice is too.
TEST(Notices, AtTheSmallestSizeANoticeIsInView) {
    const std::string text =
        "Suppression des bots impossible : la table tbcplayerbots.ai_playerbot_random_bots est absente.";
    const struct {
        const char* word;
        NoticePage page;
    } cases[] = {{"bots", NoticePage::PlayerBots},
                 {"accounts", NoticePage::Accounts},
                 {"backups", NoticePage::Backups},
                 {"patches", NoticePage::Patches}};
    for (const auto& c : cases) {
        AppHarness h({.start_word = c.word, .display = {760, 520}});
        h.set_status([](SharedStatus& s) {
            s.db_ok = true;
            s.world_ok = true;
            s.random_bot_characters = 40;
        });
        h.frames(2);
        h.set_status([&](SharedStatus& s) { s.notice = Notice{text, c.page, NoticeKind::Failed}; });
        h.frames(3);
        const TraceItem* notice = h.ui.find(text);
        ASSERT_NE(notice, nullptr) << c.word;
        EXPECT_TRUE(fully_shown(*notice)) << c.word;
    }
}

// The outcome of a save goes stale with a change of phase: after a stop and a
// start it no longer says anything about what the player sees.
TEST(Notices, ASavedSettingsNoticeGoesWithAChangeOfPhase) {
    AppHarness h({.start_word = "world"});
    h.set_phase(orchestrator::Phase::Ready);
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages du monde", 0, WidgetKind::Button));
    h.set_status([](SharedStatus& s) { ++s.settings_saves; });
    h.frames(2);
    ASSERT_NE(h.ui.find("Réglages enregistrés."), nullptr);
    h.frames(3);
    EXPECT_NE(h.ui.find("Réglages enregistrés."), nullptr) << "it stays while nothing changes";
    h.set_phase(orchestrator::Phase::Stopping);
    h.frame();
    h.set_phase(orchestrator::Phase::Ready);
    h.frames(2);
    EXPECT_EQ(h.ui.find("Réglages enregistrés."), nullptr);
    EXPECT_FALSE(h.app().settings_notice);

    // A newer action on the page that saved makes it stale too.
    h.app().current_tab = MainTab::TabPlayerBots;
    h.set_status([](SharedStatus& s) { s.db_ok = true; });
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages PlayerBots", 0, WidgetKind::Button));
    h.set_status([](SharedStatus& s) { ++s.settings_saves; });
    h.frames(2);
    ASSERT_NE(h.ui.find("Réglages enregistrés."), nullptr);
    ASSERT_TRUE(h.ui.click("Appliquer ce nombre"));
    EXPECT_EQ(h.ui.find("Réglages enregistrés."), nullptr);
}

}  // namespace
}  // namespace qro::ui
