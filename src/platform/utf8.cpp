/*
 * Checks and repairs UTF-8 one sequence at a time. `next_sequence` measures each sequence for both
 * the validity check and the lossy copy, so both agree on where an invalid run ends.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace qro::platform {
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
    // The lead byte narrows the second byte's range to rule out overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4). C0, C1, F5 and above, and lone continuation
    // bytes are each invalid on their own.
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
        // A short or wrong continuation ends the invalid part before that byte: E2 82 41 gives
        // length 2, and 41 is then read afresh as a valid character.
        if (i == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return {i, false};
    }
    return {len, true};
}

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

}  // namespace qro::platform
