#pragma once
// The game client's own archives, relative to its Data folder ("frFR/" names lie
// in the locale sub-folder).

#include <array>
#include <string_view>

namespace qro::client {

inline constexpr std::array<std::string_view, 10> REQUIRED_ARCHIVES = {
    "common.MPQ",
    "expansion.MPQ",
    "patch.MPQ",
    "patch-2.MPQ",
    "frFR/locale-frFR.MPQ",
    "frFR/expansion-locale-frFR.MPQ",
    "frFR/patch-frFR.MPQ",
    "frFR/patch-frFR-2.MPQ",
    "frFR/speech-frFR.MPQ",
    "frFR/expansion-speech-frFR.MPQ",
};

// Present in some clients only; official all the same.
inline constexpr std::array<std::string_view, 2> OPTIONAL_ARCHIVES = {
    "frFR/base-frFR.MPQ",
    "frFR/backup-frFR.MPQ",
};

// Whether the name (either separator) is one of the twelve official archives,
// ASCII letters compared without case.
bool is_official_archive(std::string_view name);

}  // namespace qro::client
