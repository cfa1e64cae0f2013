#pragma once
// The primary display, as far as the launcher can see one.
// Here it is the X server's default screen (`DISPLAY`); without a reachable
// display it is 0 by 0. The window's screen size for the game client is the
// primary monitor as GLFW reports it, measured on the window's thread before the
// orchestrator starts.

#include <cstdint>

namespace qro::platform {

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The size of the primary display in pixels; 0 by 0 when no display can be reached.
ScreenSize primary_screen_size();

}  // namespace qro::platform
