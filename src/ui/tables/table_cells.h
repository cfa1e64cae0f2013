#pragma once
// Header captions that several page tables share.

#include <string_view>

namespace qro::ui {

inline constexpr std::string_view kCharactersCaption = "Personnages";  // accounts and backups
inline constexpr std::string_view kSizeCaption = "Taille";             // backups and patches

}  // namespace qro::ui
