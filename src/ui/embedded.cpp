/*
 * Exposes the fonts and pictures linked into the program as read-only byte spans, one accessor per
 * asset, each joining a data symbol to its size symbol.
 */
#include "ui/embedded.h"

#include <cstdint>

// Declares, for one name, the byte array and its 64-bit length defined outside this code; C
// linkage keeps the symbol names unmangled so they match.
#define QRO_EMBEDDED(name)                                \
    extern "C" const unsigned char qro_embedded_##name[]; \
    extern "C" const std::uint64_t qro_embedded_##name##_size;

QRO_EMBEDDED(font_sans)
QRO_EMBEDDED(font_sans_bold)
QRO_EMBEDDED(font_mono)
QRO_EMBEDDED(fond_jpg)
QRO_EMBEDDED(logo_png)
QRO_EMBEDDED(icon_png)

namespace qro::ui {

std::span<const unsigned char> embedded_font_sans() { return {qro_embedded_font_sans, qro_embedded_font_sans_size}; }
std::span<const unsigned char> embedded_font_sans_bold() {
    return {qro_embedded_font_sans_bold, qro_embedded_font_sans_bold_size};
}
std::span<const unsigned char> embedded_font_mono() { return {qro_embedded_font_mono, qro_embedded_font_mono_size}; }
// The background reads the symbols named fond_jpg, not background.
std::span<const unsigned char> embedded_background_jpg() { return {qro_embedded_fond_jpg, qro_embedded_fond_jpg_size}; }
std::span<const unsigned char> embedded_logo_png() { return {qro_embedded_logo_png, qro_embedded_logo_png_size}; }
std::span<const unsigned char> embedded_icon_png() { return {qro_embedded_icon_png, qro_embedded_icon_png_size}; }

}  // namespace qro::ui
