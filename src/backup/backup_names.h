#pragma once
// Where backups are kept and the labels they are taken under.

#include <filesystem>
#include <string_view>

namespace qro::backup {

inline constexpr std::string_view kManualLabel = "manuelle";
inline constexpr std::string_view kGameExitLabel = "automatique à la fermeture du jeu";
inline constexpr std::string_view kBeforeRestoreLabel = "automatique avant restauration";

// UserData/Sauvegardes under the installation root.
std::filesystem::path backups_dir(const std::filesystem::path& root);

}  // namespace qro::backup
