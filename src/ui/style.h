#pragma once
// The window's look: its colours, its fonts (DejaVu, built into the program)
// and the changes it makes to the toolkit's dark style.

#include <cstdint>
#include <span>

#include <imgui.h>

namespace qro::ui {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kGold{232, 196, 72};       // header title, settings group headings
inline constexpr Rgb kGreen{120, 220, 90};      // running, present, active, success
inline constexpr Rgb kAmber{230, 180, 60};      // in progress, notes, notices, "modifié"
inline constexpr Rgb kStatusRed{200, 90, 90};   // stopped, missing or invalid states
inline constexpr Rgb kErrorRed{230, 110, 110};  // error texts, blocking warnings

ImVec4 to_vec4(Rgb colour, std::uint8_t alpha = 255);

// The text styles. The fonts are added to the atlas in this order, so a style
// is its font's index in the atlas.
enum class Font : int {
    Body = 0,  // plain labels, buttons, fields
    Strong,    // section titles, table captions, strong labels
    Small,     // help lines under a control
    Mono,      // paths in reports, log lines, chat commands, SQL
    Heading,   // the heading that opens each page
    Strong18,  // captions drawn at size 18, 20 and 26
    Strong20,
    Strong26,
};
inline constexpr int kFontCount = 8;
float font_size(Font font);

// Adds the eight fonts to an empty atlas and builds it.
void build_fonts(ImFontAtlas& atlas);

// The font of a style in the current context (the default font when the atlas
// was not built by build_fonts).
ImFont* font(Font style);

// Dark visuals with the window's changes: see-through panels, the floating
// windows' fill, the faint stripes, the sunken fields, the spacing.
void apply_window_style(ImGuiStyle& style);

// Inner margin of buttons, between the frame and the caption.
inline const ImVec2 kButtonPadding{12.0f, 6.0f};

}  // namespace qro::ui
