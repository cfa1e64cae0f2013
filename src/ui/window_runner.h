#pragma once
// The native window: GLFW with an OpenGL 3 context, Dear ImGui drawn into it.
// It calls the application's frame on input and whenever the frame asked for a
// repaint, and closes when a close request is not cancelled by the frame.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "shared/result.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/images.h"

namespace qro::ui {

// The window system of the process (GLFW), set up once on the interface thread.
class WindowSystem {
public:
    // Fails when no display can be reached; the error is GLFW's text.
    static Result<WindowSystem> start();
    WindowSystem(WindowSystem&& other) noexcept : active_(std::exchange(other.active_, false)) {}
    WindowSystem& operator=(WindowSystem&&) = delete;
    WindowSystem(const WindowSystem&) = delete;
    ~WindowSystem();

    // The primary monitor's size in pixels (0 by 0 without one).
    platform::ScreenSize primary_monitor_size() const;

private:
    WindowSystem() = default;
    bool active_ = false;
};

struct WindowOptions {
    std::string title = "Quillmere Rizavad Orvane";
    int width = 980;
    int height = 700;
    int min_width = 760;
    int min_height = 520;
    std::optional<RgbaImage> icon;
    // Tests: hears the last frame, as the bytes of a PNG file, before the
    // window closes (the entry writes it: the window writes no file).
    std::function<void(std::string_view png)> screenshot;
    // Tests: hears how many frames were drawn so far, after each one.
    std::function<void(std::uint64_t frames)> frame_drawn;
    // Set from another thread (the end of the session) to ask for the window's
    // close as its title bar does; the frame may then wait for a stop first.
    std::shared_ptr<const std::atomic<bool>> close_request;
};

// Builds the application once the window exists; returns its frame function.
using FrameFunction = std::function<void(FrameContext&)>;
using AppCreator = std::function<FrameFunction(CreationContext&)>;

// Opens the window and runs it until it closes. The error is the window
// system's text when the window or its drawing context cannot be made, or the
// text of an exception that a frame (or the application's creation) let out,
// which ends the window.
Result<void> run_window(WindowSystem& system, const WindowOptions& options, const AppCreator& create_app);

}  // namespace qro::ui
