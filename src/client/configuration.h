#pragma once
// Points the game client at the local servers and starts it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/process.h"
#include "shared/result.h"

namespace qro::client {

// Keys of Config.wtf that the launcher writes, in the order they are appended.
inline constexpr std::array<std::string_view, 6> MANAGED_CONFIG_KEYS = {
    "locale", "realmList", "realmName", "patchlist", "gxWindow", "gxResolution",
};

struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Largest first; 800x600 is the last resort.
inline constexpr std::array<Resolution, 11> RESOLUTION_PRESETS = {{
    {2560, 1440},
    {1920, 1080},
    {1680, 1050},
    {1600, 900},
    {1440, 900},
    {1366, 768},
    {1280, 1024},
    {1280, 800},
    {1280, 720},
    {1152, 864},
    {1024, 768},
}};

// Writes realmlist.wtf (keeping the client's first one as realmlist.wtf.orig)
// and the managed lines of WTF/Config.wtf; other lines stay as they were.
Result<void> configure_client(const std::filesystem::path& client_folder, bool windowed);
// The same for a given screen size.
Result<void> configure_client(const std::filesystem::path& client_folder, bool windowed, platform::ScreenSize screen);

// Starts WoW.exe in its folder, without arguments, its streams discarded; the
// game outlives the launcher on every system.
Result<platform::Child> spawn_game_client(const std::filesystem::path& client_folder);

}  // namespace qro::client
