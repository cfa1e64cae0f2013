#include "util/text.h"

#include <array>
#include <cstdint>

namespace qro::util {
namespace {

struct Sequence {
    std::size_t length;  // bytes taken: the whole character, or the maximal invalid subpart
    bool valid;
};

// Reads the UTF-8 sequence at the start of a non-empty `s`.
Sequence next_sequence(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t c = b(0);
    if (c < 0x80) return {1, true};
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else return {1, false};
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= s.size()) return {i, false};
        const std::uint8_t x = b(i);
        if (i == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return {i, false};
    }
    return {len, true};
}

// Unicode White_Space characters, as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        Sequence s = next_sequence(bytes);
        if (!s.valid) return false;
        bytes.remove_prefix(s.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        Sequence s = next_sequence(bytes);
        if (s.valid) out.append(bytes.substr(0, s.length));
        else out += "\xEF\xBF\xBD";
        bytes.remove_prefix(s.length);
    }
    return out;
}

std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string_view trim_start(std::string_view text) {
    for (bool changed = true; changed;) {
        changed = false;
        for (auto ws : kWhiteSpace)
            if (text.starts_with(ws)) text.remove_prefix(ws.size()), changed = true;
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    for (bool changed = true; changed;) {
        changed = false;
        for (auto ws : kWhiteSpace)
            if (text.ends_with(ws)) text.remove_suffix(ws.size()), changed = true;
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::size_t find_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (auto ws : kWhiteSpace)
            if (text.substr(i).starts_with(ws)) return i;
    }
    return std::string_view::npos;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace qro::util
