#pragma once
// UTF-8 text helpers.

#include "platform/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qro::util {

using platform::is_valid_utf8;
using platform::utf8_lossy;
// Skips any number of leading byte-order marks (U+FEFF).
std::string_view skip_byte_order_marks(std::string_view text);
// Removes white space (every Unicode White_Space character) from both ends.
std::string_view trim(std::string_view text);
// Removes the same white space from the start only.
std::string_view trim_start(std::string_view text);
// Removes the same white space from the end only.
std::string_view trim_end(std::string_view text);
// Lines without their ends: a CR before a LF goes with the LF, and a final LF
// makes no empty last line.
std::vector<std::string> split_lines(std::string_view text);
// Equal with the letters A to Z matched without case; every other byte must be equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// Byte offset of the first white-space character (same set as trim), or npos.
std::size_t find_white_space(std::string_view text);
// A copy with the letters A to Z in lower case; every other byte unchanged.
std::string to_lower_ascii(std::string_view text);
// The text with every line break (CR, LF, VT, FF, NEL, U+2028, U+2029) turned
// into a space, so that it stays on one line.
std::string on_one_line(std::string_view text);
// The first `count` characters (code points) of UTF-8 text, never cutting one.
std::string_view first_characters(std::string_view text, std::size_t count);
// The last `count` characters (code points) of UTF-8 text, never cutting one.
std::string_view last_characters(std::string_view text, std::size_t count);

// The text with its first letter in upper case, for a sentence: a to z, and
// the accented letters of French (é, à, ç, œ …); anything else unchanged.
std::string sentence_case(std::string_view text);

// A count and its noun, singular below 2 as French has it: "0 personnage",
// "1 compte", "2 comptes".
std::string count_of(std::uint64_t count, std::string_view singular, std::string_view plural);

}  // namespace qro::util
