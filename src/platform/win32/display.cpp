#include "platform/display.h"

#include <windows.h>

namespace qro::platform {

ScreenSize primary_screen_size() {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return {};
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace qro::platform
