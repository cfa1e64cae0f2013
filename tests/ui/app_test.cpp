// The application object: its first tab, its close deadline, the close
// sequence that turns a window close into an orderly stop, and the reports seen.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <type_traits>

#include "shared/thread_check.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;
using test::is_command;

// The window holds a copy-only view of the shared status: nothing it holds
// offers the locked, writable record.
template <typename T>
concept WritesTheStatus = requires(T& held) {
    held.with_lock([](SharedStatus& s) { s.message.clear(); });
};
static_assert(WritesTheStatus<orchestrator::StatusHandle>);
static_assert(!WritesTheStatus<decltype(LauncherShell::shared_status)>);
// A page's confirmation acts on that page's state, beside the shell: the
// application object is never copied nor moved away from it.
static_assert(!std::is_copy_constructible_v<LauncherApp> && !std::is_move_constructible_v<LauncherApp> &&
              !std::is_move_assignable_v<LauncherApp>);

TEST(LauncherApp, StartWordPicksTheFirstTab) {
    struct Case {
        std::optional<std::string_view> word;
        MainTab tab;
    } cases[] = {
        {"accounts", MainTab::TabAccounts},
        {"bots", MainTab::TabPlayerBots},
        {"world", MainTab::TabWorld},
        {"patches", MainTab::TabPatches},
        {"database", MainTab::TabDatabase},
        {"backups", MainTab::TabBackups},
        {"settings", MainTab::TabSettings},
        {"logs", MainTab::TabLogs},
        // Byte for byte: other case, other words and no word open the home tab.
        {"Logs", MainTab::TabHome},
        {"home", MainTab::TabHome},
        {"", MainTab::TabHome},
        {"--start", MainTab::TabHome},
        {std::nullopt, MainTab::TabHome},
    };
    for (const Case& c : cases) EXPECT_EQ(tab_from_start_word(c.word), c.tab) << (c.word ? *c.word : "(none)");

    AppHarness h({.start_word = "logs"});
    h.frame();
    const TraceItem* tab = h.ui.find("Journaux", 0, WidgetKind::Selectable);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->value);
    EXPECT_NE(h.ui.find("Journal du launcher et console du serveur"), nullptr);
}

TEST(LauncherApp, CloseDeadlineTooFarForTheClockMeansNone) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(deadline_after(now, 30), now + std::chrono::seconds(30));
    EXPECT_EQ(deadline_after(now, 0), now);
    EXPECT_EQ(deadline_after(now, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(deadline_after(now, std::uint64_t(std::numeric_limits<std::int64_t>::max())), std::nullopt);

    AppHarness huge({.close_after_seconds = std::numeric_limits<std::uint64_t>::max()});
    EXPECT_FALSE(huge.app().close_deadline.has_value());
    huge.frames(3);
    EXPECT_FALSE(huge.closed());
}

TEST(CloseSequence, ClosableFrameClosesAtOnceWithoutCommand) {
    for (Phase phase : {Phase::NotInstalled, Phase::Installed, Phase::InError}) {
        AppHarness h;
        h.set_phase(phase);
        h.frame();
        h.frame(/*user_close=*/true);
        EXPECT_TRUE(h.closed()) << int(phase);
        EXPECT_TRUE(h.sent().empty());
    }
}

TEST(CloseSequence, RunningServicesAreStoppedOnceThenTheWindowCloses) {
    AppHarness h;
    h.set_phase(Phase::Ready);
    h.frame();
    h.frame(true);
    EXPECT_FALSE(h.closed());
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    // A close's stop, which the orchestrator tells from the stop button's.
    EXPECT_EQ(sent[0], Command{Command::StopServer{.closing = true}});
    EXPECT_TRUE(h.app().closing);
    EXPECT_NE(h.ui.find(std::string(kClosingText)), nullptr);

    // A second click while closing is cancelled and sends nothing.
    h.set_phase(Phase::Stopping);
    h.frame(true);
    h.frame();
    EXPECT_FALSE(h.closed());
    EXPECT_TRUE(h.sent().empty());
    // The status word still follows the phase.
    const TraceItem* word = h.ui.find("ARRÊT EN COURS");
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->colour, kAmber);

    // The first closable snapshot asks for the close; the next frame closes.
    h.set_phase(Phase::Installed);
    h.frame();
    EXPECT_FALSE(h.closed());
    h.frame();
    EXPECT_TRUE(h.closed());
    EXPECT_TRUE(h.sent().empty());
}

TEST(CloseSequence, DeadlineRaisesTheSameCloseRequest) {
    AppHarness idle({.close_after_seconds = 0});
    idle.frame();
    EXPECT_FALSE(idle.closed());
    idle.frame();
    EXPECT_TRUE(idle.closed());
    EXPECT_TRUE(idle.sent().empty());

    AppHarness busy({.close_after_seconds = 0});
    busy.set_phase(Phase::Maintenance);
    busy.frames(5);
    EXPECT_FALSE(busy.closed());
    auto sent = busy.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::StopServer>(sent[0]));
    busy.set_phase(Phase::InError);
    busy.frames(2);
    EXPECT_TRUE(busy.closed());
}

TEST(CloseSequence, ExitRequestAfterACopyClosesWithoutStop) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        s.phase = Phase::NotInstalled;
        s.exit_requested = true;
    });
    h.frames(2);
    EXPECT_TRUE(h.closed());
    EXPECT_TRUE(h.sent().empty());
}

TEST(CloseSequence, InErrorWithTheGameServersUpStopsThemFirst) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        s.phase = Phase::InError;  // a failed game launch keeps the services
        s.db_ok = s.auth_ok = s.world_ok = true;
    });
    h.frame(true);
    EXPECT_FALSE(h.closed());
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_command<Command::StopServer>(sent[0]));
    h.frames(3);
    EXPECT_FALSE(h.closed());
    h.set_status([](SharedStatus& s) {
        s.phase = Phase::Installed;
        s.auth_ok = s.world_ok = false;
        s.db_ok = true;  // a database found running is never stopped
    });
    h.frames(2);
    EXPECT_TRUE(h.closed());
}

TEST(CloseSequence, GoneOrchestratorLetsTheWindowCloseAtOnce) {
    AppHarness h;
    h.set_phase(Phase::Ready);
    h.drop_receiver();
    h.frame(true);
    EXPECT_TRUE(h.closed());
}

TEST(LauncherApp, NewReportOpensTheReportWindowOnce) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        s.report = VerificationReport{};
        ++s.report_revision;
    });
    h.frame();
    EXPECT_TRUE(h.app().report_window_open);
    EXPECT_EQ(h.app().report_revision_seen, 1u);
    EXPECT_EQ(h.status.snapshot_status().report_revision, 1u) << "the window only reads the status";
    h.frame();
    ASSERT_NE(h.ui.find("Rapport de vérification", 0, WidgetKind::Window), nullptr);

    ASSERT_TRUE(h.ui.click_window_close("Rapport de vérification"));
    EXPECT_FALSE(h.app().report_window_open);
    h.frame();
    EXPECT_EQ(h.ui.find("Rapport de vérification", 0, WidgetKind::Window), nullptr);

    // The report stays in the status; only a new one opens the window again.
    h.set_status([](SharedStatus& s) { ++s.report_revision; });
    h.frames(2);
    EXPECT_NE(h.ui.find("Rapport de vérification", 0, WidgetKind::Window), nullptr);

    // Escape closes it as its close button does.
    h.ui.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(h.app().report_window_open);
    h.frame();
    EXPECT_EQ(h.ui.find("Rapport de vérification", 0, WidgetKind::Window), nullptr);
}

// The application object belongs to the window's thread, which built it.
TEST(ThreadRulesDeathTest, AFrameFromAnotherThreadEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppHarness h;
    h.frame();
    EXPECT_DEATH(std::thread([&] { h.frame(); }).join(), "update_frame.* : appel.* hors du thread fen");
}

TEST(LauncherApp, BackgroundCoversTheWindowCroppedNeverStretched) {
    struct Case {
        ImVec2 area, min, max;
    } cases[] = {
        {{1660, 474}, {0, -237}, {1660, 711}},  // scale 1, cut at the top and bottom
        {{830, 948}, {-415, 0}, {1245, 948}},   // scale 1, cut on both sides
        {{3320, 1896}, {0, 0}, {3320, 1896}},   // scale 2, exact
    };
    for (const Case& c : cases) {
        const auto [min, max] = background_rect(c.area);
        EXPECT_FLOAT_EQ(min.x, c.min.x);
        EXPECT_FLOAT_EQ(min.y, c.min.y);
        EXPECT_FLOAT_EQ(max.x, c.max.x);
        EXPECT_FLOAT_EQ(max.y, c.max.y);
    }
}

TEST(LauncherApp, FramesAskForARepaintWithinHalfASecond) {
    AppHarness h;
    const FrameContext& context = h.ui.frame();
    EXPECT_LE(context.repaint_after, 0.5);
}

}  // namespace
}  // namespace qro::ui
