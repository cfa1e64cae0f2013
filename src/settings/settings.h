#pragma once
// The launcher settings file (settings.json in UserData).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shared/result.h"

namespace qro::settings {

enum class AhFaction { Auto = 0, Alliance = 1, Horde = 2 };

struct BotSettings {
    std::uint32_t max_party_bots = 0;
    bool skip_checks = true;
    std::uint8_t auto_equip = 1;
    std::uint32_t gear_level_diff = 10;
    std::uint32_t update_ms = 1000;
    bool show_in_who = true;
    bool battlebot_autojoin = true;
    std::uint8_t battlebot_auto_equip = 1;
    friend bool operator==(const BotSettings&, const BotSettings&) = default;
};

struct Settings {
    std::string client_dir;
    bool windowed = true;
    bool ahbot_enabled = true;
    AhFaction ah_faction = AhFaction::Auto;
    bool partybots_enabled = true;
    float rate_xp = 1.0f;
    BotSettings bots;
    // Server-setting overrides by configuration key, in byte order of the keys.
    std::map<std::string, std::string> conf;
    bool ambrelfixes = false;
    bool dxvk = false;
    bool auto_mmaps = true;
    bool auto_backup = true;
    std::uint32_t auto_backup_keep = 10;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Far larger than any real settings file: a larger one counts as unreadable.
inline constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{16} << 20;

// A missing, unreadable, oversized or invalid file gives the defaults, silently.
Settings load_settings(const std::filesystem::path& file);

// For the program's start, before anything writes the settings: a file that
// exists but cannot be read as settings (so that the defaults are used) is
// renamed "{name}.illisible-{stamp}", so that the next save cannot replace what
// the player wrote there. The line that says so (or why it could not be set
// aside); none when the file is missing or readable. A folder in its place is
// only said, as no save can go through it.
[[nodiscard]] std::optional<std::string> set_aside_unreadable_settings(const std::filesystem::path& file);

// Writes the whole file or nothing; the error names the path, with the system's
// text or, for a folder in the file's place, a sentence of its own.
Result<void> save_settings(const Settings& settings, const std::filesystem::path& file);

// The exact text save_settings writes.
std::string serialize_settings(const Settings& settings);

// `theirs` with the edits of `mine` on top: every field (each bot setting on its
// own), and every key of the override map, that differs between `mine` and `base` (the settings `mine` was
// edited from) keeps the value of `mine`; the rest comes from `theirs`.
Settings rebase_settings(const Settings& mine, const Settings& base, const Settings& theirs);

}  // namespace qro::settings
