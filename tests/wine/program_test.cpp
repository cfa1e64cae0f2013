// quillmere-orvane.exe, the Windows program, under wine on a virtual display,
// on the Windows demo installation: its window draws its home page at its
// smallest size, where the headless frames lay it out, and at rest draws no more
// often than it asks to.

#include <gtest/gtest.h>

#include <thread>

#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "support/ui_wine.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using WindowsProgram = WindowsProgramOnDemo;

TEST_F(WindowsProgram, DrawsItsHomePageAtTheSmallestSize) {
    VirtualDisplay& display = display_;
    ProgramRun program(display, scratch_ / "run", {.root = demo_.root, .wine = wine_.get(), .count_frames = true});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return display.has_window(kProgramWindowTitle) || program.ended(); }, 60s));
    ASSERT_TRUE(display.has_window(kProgramWindowTitle)) << program.error_output();
    ASSERT_TRUE(wait_until([&] { return window_picture(display).width > 0; }, 30s));
    const ImVec2 smallest{760, 520};

    // Where the headless frames put the tabs and JOUER at that size.
    AppHarness shadow({.display = smallest});
    shadow.frames(3);
    const auto& items = shadow.ui.trace().items;
    std::vector<ui::TraceItem> tabs;
    for (const ui::TraceItem& item : items)
        if (item.kind == ui::WidgetKind::Selectable) tabs.push_back(item);
    ASSERT_EQ(tabs.size(), 9u);
    const ui::TraceItem& play = laid_out(items, "JOUER", ui::WidgetKind::Button);

    // Drawn whole: each tab's caption, JOUER's, the title's gold, and the status
    // word in its red ("INSTALLÉ": complete and stopped).
    ui::RgbaImage shot;
    const auto drawn = [&] {
        shot = window_picture(display);
        if (shot.width != int(smallest.x) || shot.height != int(smallest.y)) return false;
        for (const ui::TraceItem& tab : tabs)
            if (count_pixels(shot, tab.min, tab.max, {230, 230, 230}, 40) <= 15) return false;
        return count_pixels(shot, play.min, play.max, {230, 230, 230}, 120) > 20 &&
               count_pixels(shot, {70, 15}, {360, 60}, ui::kGold, 25) > 300 &&
               count_pixels(shot, {0, smallest.y - 50}, {120, smallest.y}, ui::kStatusRed, 25) > 40;
    };
    // Wine takes a size from the display only when no change of its own is on
    // the way (it shows the window at its first size): the size is given again,
    // through another, until the program draws at it.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        display.resize(kProgramWindowTitle, int(smallest.x) + 20, int(smallest.y) + 20);
        std::this_thread::sleep_for(200ms);
        display.resize(kProgramWindowTitle, int(smallest.x), int(smallest.y));
        shown = wait_until(drawn, 10s);
    }
    EXPECT_TRUE(shown) << program.error_output();

    // At rest the window draws at the pace it asks for (a repaint every half
    // second), whatever else wakes its wait: wine's tracking of the pointer,
    // which lies over the window, ticks several times a second. The period
    // measured is what it is: a slower machine draws fewer frames, never more.
    const std::uint64_t before = program.frames_drawn();
    std::this_thread::sleep_for(10s);
    const std::uint64_t at_rest = program.frames_drawn() - before;
    EXPECT_GE(at_rest, 5u) << "the repaints it asks for";
    EXPECT_LE(at_rest, 40u) << "twice a second asked";

    ASSERT_TRUE(display.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << program.error_output();
    // Its last frame, as the program read it back.
    const ui::RgbaImage last = load_png(program.screenshot());
    EXPECT_EQ(last.width, int(smallest.x));
    EXPECT_EQ(last.height, int(smallest.y));
}

}  // namespace
}  // namespace qro::test
