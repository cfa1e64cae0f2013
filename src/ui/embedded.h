#pragma once
// The fonts and pictures built into the program (see cmake/embedded_assets.S.in).

#include <span>
#include <string_view>

namespace qro::ui {

std::span<const unsigned char> embedded_font_sans();
std::span<const unsigned char> embedded_font_sans_bold();
std::span<const unsigned char> embedded_font_mono();
std::span<const unsigned char> embedded_background_jpg();  // 1660 x 948
std::span<const unsigned char> embedded_logo_png();        // 512 x 512
std::span<const unsigned char> embedded_icon_png();        // 256 x 256, the window icon

// The names under which the window asks the image cache for the two pictures.
inline constexpr std::string_view kBackgroundUri = "bytes://../assets/fond.jpg";
inline constexpr std::string_view kLogoUri = "bytes://../assets/logo-512.png";
inline constexpr float kBackgroundWidth = 1660.0f;
inline constexpr float kBackgroundHeight = 948.0f;

}  // namespace qro::ui
