// Every text the program can show has its glyphs in the fonts built into it:
// the texts written in the sources, and the texts the window draws.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/style.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;

// The code points of UTF-8 text; an invalid byte counts as U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
    // The sequence length comes from the lead byte alone; continuation bytes are only masked, not
    // checked.
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and 11110xxx four; any other lead
        // byte, a lone continuation byte included, gives 0.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A bad lead byte, or a sequence cut off by the end of the text, gives one U+FFFD, and
        // decoding resumes at the next byte.
        if (length == 0 || i + length > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For "é" (0xC3 0xA9): 0x7F >> 2 is 0x1F, so
        // cp is 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
        char32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

// The contents of the string literals of a C++ source (escapes left as written).
std::vector<std::string> string_literals(const std::string& source) {
    // Literals are collected only in the Code state, so quotes inside comments and character
    // literals open nothing.
    std::vector<std::string> out;
    enum { Code, LineComment, BlockComment, Char } state = Code;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        switch (state) {
        case Code:
            if (c == '/' && next == '/') state = LineComment;
            else if (c == '/' && next == '*') state = BlockComment;
            else if (c == '\'') state = Char;
            else if (c == '"') {
                std::string literal;
                // A literal ends at its closing quote or at the end of the line, and is pushed
                // either way.
                for (++i; i < source.size() && source[i] != '"' && source[i] != '\n'; ++i) {
                    // An escape copies the backslash and the next character together, so \" does
                    // not end the literal.
                    if (source[i] == '\\' && i + 1 < source.size()) literal += source[i++];
                    literal += source[i];
                }
                out.push_back(literal);
            }
            break;
        case LineComment:
            if (c == '\n') state = Code;
            break;
        case BlockComment:
            if (c == '*' && next == '/') state = Code, ++i;
            break;
        case Char:
            // Skipping the escaped character keeps '\'' from ending the literal early.
            if (c == '\\') ++i;
            else if (c == '\'') state = Code;
            break;
        }
    }
    return out;
}

// Lists " U+" and the decimal value of each code point the font cannot draw; an empty result means
// every glyph is there.
std::string missing_glyphs(Font style, std::string_view text) {
    ImFont* f = font(style);
    std::string missing;
    for (char32_t cp : code_points(text)) {
        // Control characters such as newlines and tabs are not drawn, so they are not looked up.
        if (cp < 0x20) continue;
        // Code points above 0xFFFF count as missing without a lookup; FindGlyphNoFallback gives
        // null instead of the fallback glyph.
        if (cp > 0xFFFF || !f->FindGlyphNoFallback(static_cast<ImWchar>(cp)))
            missing += " U+" + std::to_string(static_cast<unsigned long>(cp));
    }
    return missing;
}

TEST(Glyphs, EveryTextWrittenInTheSourcesHasItsGlyphs) {
    test::UiHarness ui;  // a context with the program's fonts
    ImGui::SetCurrentContext(ui.context());
    int literals = 0;
    // Every .cpp and .h under the sources' src folder is scanned, and each literal is checked in
    // every font.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QRO_SOURCE_DIR) / "src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        for (const std::string& literal : string_literals(test::read_file(entry.path()))) {
            ++literals;
            for (int i = 0; i < kFontCount; ++i) {
                const std::string missing = missing_glyphs(static_cast<Font>(i), literal);
                EXPECT_TRUE(missing.empty()) << entry.path() << ": \"" << literal << "\" font " << i << missing;
            }
        }
    }
    // The lower bound keeps the test from passing when the scan finds few or no files.
    EXPECT_GT(literals, 1000);
}

TEST(Glyphs, EveryTextTheWindowDrawsHasItsGlyphs) {
    test::AppHarness h;
    // A report with entries makes the report window draw its texts too.
    h.set_status([](orchestrator::SharedStatus& s) {
        s.report = VerificationReport{{"a"}, {"b"}, {{"mmaps", false}}, {"note"}, 3, true, std::nullopt};
        ++s.report_revision;
    });
    // A confirmation open over every page, as the settings page asks for it.
    h.app().current_tab = MainTab::TabSettings;
    h.frames(2);
    // The confirmation this click opens stays open while the loop changes phases and tabs.
    ASSERT_TRUE(h.ui.click("Réimporter la base monde…"));
    ASSERT_TRUE(h.app().pending_confirm);
    std::set<std::string> seen;
    // Every phase 0 to 11 is combined with every tab, two frames each.
    for (int phase = 0; phase <= 11; ++phase) {
        for (int tab = 0; tab < kTabCount; ++tab) {
            h.set_phase(static_cast<orchestrator::Phase>(phase));
            h.app().current_tab = static_cast<MainTab>(tab);
            h.frames(2);
            for (const TraceItem& item : h.ui.trace().items) {
                // The key is the text plus a digit for its font, so each text is checked once per
                // font it is drawn in.
                if (!seen.insert(item.text + char('0' + int(item.font))).second) continue;
                const std::string missing = missing_glyphs(item.font, item.text);
                EXPECT_TRUE(missing.empty()) << "\"" << item.text << "\"" << missing;
            }
        }
    }
    // Shows the loop reached a screen drawing "RÉPARATION" in the strong font.
    EXPECT_TRUE(seen.count(std::string("RÉPARATION") + char('0' + int(Font::Strong))));
}

}  // namespace
}  // namespace qro::ui
