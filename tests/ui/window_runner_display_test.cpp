// The native window on a virtual display: a frame that throws ends the window
// with its text instead of the program, a close asked from another thread (the
// end of the session) reaches the frame as a close of the title bar, and what
// wakes the window without input draws nothing.

#include "ui/window_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "support/scratch.h"
#include "support/virtual_display.h"

namespace qro::ui {
namespace {

using namespace std::chrono_literals;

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

// The wait wakes for more than input: an empty event from another thread here,
// wine's tracking of the pointer on Windows. Only input or the repaint asked for
// draws a frame: once the window's first events (its showing, the pointer over
// it) are answered, its frames come no faster than the repaint it asks for,
// however often the wait wakes. A slow machine only spaces them more.
TEST(WindowRunner, AWakeWithoutInputDrawsNoFrame) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    test::EnvOverride on("DISPLAY", display.name());
    auto system = WindowSystem::start();
    ASSERT_TRUE(system) << system.error();

    std::atomic<bool> waking{true};
    auto give_up = std::make_shared<std::atomic<bool>>(false);
    std::thread waker([&] {
        const auto deadline = std::chrono::steady_clock::now() + test::scaled(30s);
        while (waking) {
            glfwPostEmptyEvent();
            std::this_thread::sleep_for(5ms);
            if (std::chrono::steady_clock::now() > deadline) give_up->store(true);
        }
    });
    // Frames a repaint apart in a row: four of them end the window.
    using Clock = std::chrono::steady_clock;
    constexpr double kRepaint = 0.5;
    std::optional<Clock::time_point> last;
    int spaced = 0;
    WindowOptions options;
    options.close_request = give_up;
    auto closed = run_window(*system, options, [&](CreationContext&) -> FrameFunction {
        return [&](FrameContext& frame) {
            frame.request_repaint_after(kRepaint);
            if (spaced == 4) return;  // the frame that closes
            const auto now = Clock::now();
            if (last) spaced = now - *last >= std::chrono::duration<double>(kRepaint * 0.8) ? spaced + 1 : 0;
            last = now;
            if (spaced == 4) frame.ask_close = true;
        };
    });
    waking = false;
    waker.join();
    EXPECT_TRUE(closed) << closed.error();
    EXPECT_GE(spaced, 4) << "its frames never came a repaint apart while the wait kept waking";
}

}  // namespace
}  // namespace qro::ui
