#pragma once
// The home page: the state of the client and the services, the main actions,
// the maintenance shortcuts and the diagnostic grid; on read-only media the
// prompt that copies the installation to the player's disk.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/status.h"
#include "ui/style.h"

namespace qro::ui {

struct LauncherShell;

// The page keeps no state of its own.
void draw_home_page(LauncherShell& shell, const orchestrator::SharedStatus& status);

inline constexpr std::string_view kLauncherVersion = "0.1.0";
inline constexpr std::string_view kInstallFolderName = "Quillmere Rizavad Orvane";

// Where the installation is copied for a folder the player chose: the folder
// itself when its last name holds "Quillmere", else a new folder in it.
std::filesystem::path install_target_for(const std::filesystem::path& chosen);

// What the "Serveur" row says of a server that is not up in a busy phase:
// what the phase does ("démarrage", "arrêt en cours" …).
std::string_view busy_server_state(orchestrator::Phase phase);

// The movement maps' state as the diagnostic grid words it, and its colour.
struct MmapsText {
    std::string text;
    std::optional<Rgb> colour;
};
MmapsText mmaps_state_text(const orchestrator::MmapsState& state, std::chrono::steady_clock::time_point now);

}  // namespace qro::ui
