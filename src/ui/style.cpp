#include "ui/style.h"

#include "ui/embedded.h"

namespace qro::ui {

ImVec4 to_vec4(Rgb c, std::uint8_t alpha) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha / 255.0f); }

float font_size(Font f) {
    switch (f) {
    case Font::Body: return 15.0f;
    case Font::Strong: return 15.0f;
    case Font::Small: return 12.0f;
    case Font::Mono: return 14.0f;
    case Font::Heading: return 21.0f;
    case Font::Strong18: return 18.0f;
    case Font::Strong20: return 20.0f;
    case Font::Strong26: return 26.0f;
    }
    return 15.0f;
}

namespace {

// The character ranges every font holds: Latin, the punctuation, arrows,
// mathematical and geometric signs, dingbats the texts use, and U+FFFD.
const ImWchar* glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and B
        0x2000, 0x206F,  // General Punctuation: – — ‘ ’ “ ” … •
        0x20A0, 0x20BF,  // currency signs
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators: − ≠
        0x25A0, 0x25FF,  // geometric shapes: ▲ ▼ ◀ ▶
        0x2700, 0x27BF,  // dingbats: ✖
        0xFFFD, 0xFFFD,  // the replacement character of invalid text
        0,
    };
    return ranges;
}

}  // namespace

void build_fonts(ImFontAtlas& atlas) {
    atlas.Clear();
    for (int i = 0; i < kFontCount; ++i) {
        const Font style = static_cast<Font>(i);
        std::span<const unsigned char> data;
        switch (style) {
        case Font::Body:
        case Font::Small: data = embedded_font_sans(); break;
        case Font::Mono: data = embedded_font_mono(); break;
        default: data = embedded_font_sans_bold(); break;
        }
        ImFontConfig config;
        // The bytes live in the program: the atlas must not free them.
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = 2;
        config.OversampleV = 1;
        config.PixelSnapH = true;
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                                   font_size(style), &config, glyph_ranges());
    }
    atlas.Build();
}

ImFont* font(Font style) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int index = static_cast<int>(style);
    if (atlas->Fonts.Size != kFontCount) return ImGui::GetFont();
    return atlas->Fonts[index];
}

void apply_window_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    // Panels draw their own fill over the background picture.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    // Floating windows, combo lists and hover texts: opaque, so that the page
    // under them never blurs their items.
    c[ImGuiCol_WindowBg] = ImVec4(20 / 255.0f, 16 / 255.0f, 12 / 255.0f, 1.0f);
    c[ImGuiCol_PopupBg] = c[ImGuiCol_WindowBg];
    // Stripes of grids and tables: white at alpha 10.
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, 10 / 255.0f);
    // Sunken areas: text fields, progress troughs.
    c[ImGuiCol_FrameBg] = ImVec4(0, 0, 0, 160 / 255.0f);
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(6.0f, 4.0f);
    style.WindowRounding = 4.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
}

}  // namespace qro::ui
