#include "platform/display.h"

#include <X11/Xlib.h>

namespace qro::platform {

ScreenSize primary_screen_size() {
    // XOpenDisplay reads DISPLAY itself; without a reachable server there is no screen.
    Display* display = ::XOpenDisplay(nullptr);
    if (!display) return {};
    Screen* screen = DefaultScreenOfDisplay(display);
    ScreenSize size;
    if (screen && WidthOfScreen(screen) > 0 && HeightOfScreen(screen) > 0) {
        size.width = static_cast<std::uint32_t>(WidthOfScreen(screen));
        size.height = static_cast<std::uint32_t>(HeightOfScreen(screen));
    }
    ::XCloseDisplay(display);
    return size;
}

void keep_game_controller_library() {}

}  // namespace qro::platform
