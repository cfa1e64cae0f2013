#pragma once
// The words of --tab, which the command line checks and the window maps to its
// tabs (shell.cpp): one for each tab but the home tab, in the tabs' order. It
// includes nothing of the toolkit: the command line is built without it.

#include <algorithm>
#include <array>
#include <string_view>

namespace qro::ui {

inline constexpr std::array<std::string_view, 8> kStartWords = {"accounts", "bots",    "world",    "patches",
                                                                "database", "backups", "settings", "logs"};

// Compared byte for byte.
constexpr bool is_start_word(std::string_view word) {
    return std::ranges::find(kStartWords, word) != kStartWords.end();
}

}  // namespace qro::ui
