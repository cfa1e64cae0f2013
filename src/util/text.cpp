/*
 * Works on UTF-8 text in string views without decoding it. Trimming and searching match whole
 * encoded sequences from one table of White_Space characters, and the character counters tell code
 * points apart by their lead bytes. The case helpers change only ASCII letters, except
 * sentence_case, which also knows the two-byte encodings of French accented letters.
 */
#include "util/text.h"

#include <array>
#include <cstdint>

namespace qro::util {
namespace {

// Unicode White_Space characters, as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

}  // namespace

std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string_view trim_start(std::string_view text) {
    // Passes repeat until one removes nothing, because an entry earlier in the table may show only
    // once a later one is gone: "\n x" loses "\n" in the first pass and " " in the second.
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
        // A CR is dropped only before a LF: "a\r\nb\r" gives "a" and "b\r", and an empty text
        // gives no lines.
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

// Every byte offset is tried, but each table entry begins with an ASCII or lead byte, so valid
// UTF-8 is never matched inside a character.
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

std::string on_one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each byte is replaced on its own, so CR LF becomes two spaces.
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            line += ' ';
            continue;
        }
        const std::string_view rest = text.substr(i);
        const bool separator = rest.starts_with("\u2028") || rest.starts_with("\u2029");
        if (separator || rest.starts_with("\u0085")) {
            line += ' ';
            // NEL is two bytes and U+2028 and U+2029 are three each; i skips the rest of the
            // sequence, and the loop's own step does the last byte.
            i += separator ? 2 : 1;
            continue;
        }
        line += c;
    }
    return line;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Stops at the lead byte of character count+1: "éa" with count 1 gives the two bytes of
        // "é", and count 0 gives an empty view.
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string_view last_characters(std::string_view text, std::size_t count) {
    // Back to the first byte of the count-th character from the end: what
    // follows it starts with that character, never inside the one before.
    std::size_t start = text.size();
    for (std::size_t seen = 0; seen < count;) {
        // The text holds fewer than count characters, so all of it is returned.
        if (start == 0) return text;
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(start);
}

std::string sentence_case(std::string_view text) {
    std::string result(text);
    if (result.empty()) return result;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(result[i]); };
    // An ASCII letter is shifted; otherwise "été" (C3 A9) becomes "Été" (C3 89), while U+00FF (C3
    // BF) lies outside the range and stays.
    if (byte(0) >= 'a' && byte(0) <= 'z') {
        result[0] = static_cast<char>(byte(0) - 'a' + 'A');
    } else if (result.size() >= 2 && byte(0) == 0xC3 && byte(1) >= 0xA0 && byte(1) <= 0xBE && byte(1) != 0xB7) {
        // U+00E0 to U+00FE but the division sign: their capitals are 0x20 below.
        result[1] = static_cast<char>(byte(1) - 0x20);
    } else if (result.size() >= 2 && byte(0) == 0xC5 && byte(1) == 0x93) {
        result[1] = static_cast<char>(0x92);  // œ, Œ
    }
    return result;
}

std::string count_of(std::uint64_t count, std::string_view singular, std::string_view plural) {
    std::string text = std::to_string(count);
    text += ' ';
    // Zero takes the singular as well.
    text += count < 2 ? singular : plural;
    return text;
}

}  // namespace qro::util
