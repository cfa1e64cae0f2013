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

// Once the window system has started: the game-controller library it loaded
// stays loaded until the program ends, whatever the window system's end does.
// On Windows that is xinput, which the window system unloads at its end; wine 8
// stops xinput's thread as it is unloaded and may take its code away while the
// thread still runs it: a fault as the program closes. Nothing elsewhere.
void keep_game_controller_library();

}  // namespace qro::platform
