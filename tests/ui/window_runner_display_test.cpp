// The native window on a virtual display: a frame that throws ends the window
// with its text instead of the program, and a close asked from another thread
// (the end of the session) reaches the frame as a close of the title bar.

#include "ui/window_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "support/scratch.h"
#include "support/virtual_display.h"

namespace qro::ui {
namespace {

TEST(WindowRunner, AFrameThatThrowsEndsTheWindowNotTheProgram) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    test::EnvOverride on("DISPLAY", display.name());
    auto system = WindowSystem::start();
    ASSERT_TRUE(system) << system.error();

    int frames = 0;
    auto ended = run_window(*system, {}, [&](CreationContext&) -> FrameFunction {
        return [&](FrameContext& frame) {
            frame.request_repaint_after(0.0);
            if (++frames == 3) throw std::runtime_error("boum");
        };
    });
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "erreur interne de la fenêtre : boum");
    EXPECT_EQ(frames, 3);

    // A close asked from elsewhere is seen by the frame, which may hold it.
    WindowOptions options;
    auto close = std::make_shared<std::atomic<bool>>(true);
    options.close_request = close;
    int asked = 0;
    auto closed = run_window(*system, options, [&](CreationContext&) -> FrameFunction {
        return [&](FrameContext& frame) {
            if (frame.close_requested && ++asked < 3) frame.cancel_close = true;
        };
    });
    EXPECT_TRUE(closed) << closed.error();
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace qro::ui
