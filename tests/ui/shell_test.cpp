// The header, the tab bar and the status bar.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// The logo must decode and be drawn at 56 by 56. After five frames in total, only two textures
// have been made.
TEST(Header, LogoAndTitleInTheirColours) {
    AppHarness h;
    h.frames(2);
    const TraceItem* logo = h.ui.find("bytes://../assets/logo-512.png", 0, WidgetKind::Image);
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->value) << "the embedded logo decodes";
    EXPECT_FLOAT_EQ(logo->max.x - logo->min.x, 56.0f);
    EXPECT_FLOAT_EQ(logo->max.y - logo->min.y, 56.0f);
    // Background and logo, each decoded once however many frames.
    h.frames(3);
    EXPECT_EQ(h.ui.textures_made(), 2);

    // The title is drawn as two labels, the first ending in a space. The second starts right of
    // the first and above the logo's bottom edge, so it stays on the logo's row.
    const TraceItem* first = h.ui.find("QUILLMERE RIZAVAD ");
    const TraceItem* second = h.ui.find("ORVANE");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->colour, kGold);
    EXPECT_EQ(second->colour, kGreen);
    EXPECT_EQ(first->font, Font::Strong26);
    EXPECT_GT(second->min.x, first->max.x);
    EXPECT_LT(second->min.y, logo->max.y);
}

// All nine tabs are checked in order; each must start further right than the one before. Only
// Accueil is selected at start.
TEST(TabBar, NineTabsAndAClickShowsThePageInTheSameFrame) {
    AppHarness h;
    h.frames(2);
    const char* captions[] = {"Accueil",         "Comptes",     "PlayerBots", "Monde",   "Patchs",
                              "Base de données", "Sauvegardes", "Paramètres", "Journaux"};
    // x starts at -1 so that a first tab at x 0 still passes the strictly-greater check.
    float x = -1;
    for (const char* caption : captions) {
        const TraceItem* tab = h.ui.find(caption, 0, WidgetKind::Selectable);
        ASSERT_NE(tab, nullptr) << caption;
        EXPECT_GT(tab->min.x, x) << caption;
        x = tab->min.x;
        EXPECT_EQ(tab->value, std::string_view(caption) == "Accueil");
    }

    ASSERT_TRUE(h.ui.click("Sauvegardes", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().current_tab, MainTab::TabBackups);
    // The click's own frame already drew the new page.
    EXPECT_NE(h.ui.find("Sauvegardes des personnages et des comptes"), nullptr);

    // Clicking the tab already shown keeps it, and a tab change sends no command to the
    // orchestrator.
    ASSERT_TRUE(h.ui.click("Sauvegardes", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().current_tab, MainTab::TabBackups);
    EXPECT_TRUE(h.sent().empty());
}

TEST(TabBar, WrapsInANarrowWindowOnly) {
    // At a width of 980 the nine tabs fit on one row; at 760 the last wraps below the first. In
    // both cases it stays inside the window.
    for (float width : {980.0f, 760.0f}) {
        AppHarness h({.display = ImVec2(width, 520)});
        h.frames(2);
        const TraceItem* first = h.ui.find("Accueil", 0, WidgetKind::Selectable);
        const TraceItem* last = h.ui.find("Journaux", 0, WidgetKind::Selectable);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->min.y > first->min.y, width == 760.0f) << width;
        EXPECT_LE(last->max.x, width) << width;
        // The header row never wraps.
        EXPECT_FLOAT_EQ(h.ui.find("ORVANE")->min.y, h.ui.find("QUILLMERE RIZAVAD ")->min.y);
    }
}

TEST(StatusBar, WordAndColourOfEveryPhaseAndItsProgressBar) {
    struct Case {
        Phase phase;
        const char* word;
        Rgb colour;
        bool bar;
    } cases[] = {
        {Phase::NotInstalled, "NON INSTALLÉ", kStatusRed, false},
        {Phase::Installed, "INSTALLÉ", kStatusRed, false},
        {Phase::Verifying, "VÉRIFICATION", kAmber, true},
        {Phase::Initializing, "INITIALISATION", kAmber, true},
        {Phase::StartingDatabase, "DÉMARRAGE BASE DE DONNÉES", kAmber, true},
        {Phase::StartingAuth, "DÉMARRAGE AUTHENTIFICATION", kAmber, true},
        {Phase::StartingWorld, "DÉMARRAGE SERVEUR DE JEU", kAmber, true},
        {Phase::Ready, "PRÊT", kGreen, false},
        {Phase::GameRunning, "JEU EN COURS", kGreen, false},
        {Phase::Stopping, "ARRÊT EN COURS", kAmber, true},
        {Phase::InError, "ERREUR", kStatusRed, false},
        {Phase::Maintenance, "RÉPARATION", kAmber, true},
    };
    // One harness serves every case, and each case overwrites the phase. Two frames let the new
    // status reach the bar before it is read.
    AppHarness h;
    for (const Case& c : cases) {
        h.set_status([&](SharedStatus& s) {
            s.phase = c.phase;
            s.message = "Un message d'état";
            s.progress = 1.0f;
        });
        h.frames(2);
        const TraceItem* word = h.ui.find(c.word);
        ASSERT_NE(word, nullptr) << c.word;
        EXPECT_EQ(word->colour, c.colour) << c.word;
        EXPECT_EQ(word->font, Font::Strong) << c.word;
        const TraceItem* message = h.ui.find("Un message d'état");
        ASSERT_NE(message, nullptr);
        EXPECT_GT(message->min.x, word->max.x) << "same row, after the separator";
        // The progress bar is looked up by its empty caption. In this table only the amber phases
        // show it; the red and green ones never do.
        EXPECT_EQ(h.ui.find("", 0, WidgetKind::ProgressBar) != nullptr, c.bar) << c.word;
    }
}

TEST(StatusBar, ProgressIsClampedAndAnEmptyMessageLeavesTheWordAlone) {
    AppHarness h;
    // The shown progress is clamped to 0..1: 1.7 shows as 1.0, -0.2 shows as 0.0, and 0.4 is kept.
    for (auto [given, shown] : {std::pair{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}}) {
        h.set_status([&](SharedStatus& s) {
            s.phase = Phase::StartingWorld;
            s.progress = given;
            s.message.clear();
        });
        h.frames(2);
        const TraceItem* bar = h.ui.find("", 0, WidgetKind::ProgressBar);
        ASSERT_NE(bar, nullptr);
        EXPECT_FLOAT_EQ(float(bar->number), shown);
        // The bar moves, at the rate the window redraws anyway: each frame
        // redraws the whole window, and the work it tells of may last hours.
        EXPECT_LE(h.ui.last_context().repaint_after, 0.5) << "the bar moves";
        EXPECT_GE(h.ui.last_context().repaint_after, 0.2) << "at a cost of a few percent of a core";
    }
    // Nothing follows the word on its row.
    const TraceItem* word = h.ui.find("DÉMARRAGE SERVEUR DE JEU");
    ASSERT_NE(word, nullptr);
    // Any label on the word's row and to its right fails the test. This proves that an empty
    // message adds no text after the word.
    for (const TraceItem& item : h.ui.trace().items)
        if (item.kind == WidgetKind::Label && item.min.y == word->min.y && item.min.x > word->max.x)
            ADD_FAILURE() << "unexpected label " << item.text;
}

}  // namespace
}  // namespace qro::ui
