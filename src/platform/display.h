#pragma once
// The primary display, as far as the launcher can see one.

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
