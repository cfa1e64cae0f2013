#pragma once
// The world-server and PlayerBots settings the launcher lets the player change:
// one row per configuration key, read by the configuration generator and by the
// settings pages. Edits live in the `conf` map of the settings, never here.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qro::server {

struct SettingChoice {
    std::string_view value;  // what the configuration file receives
    std::string_view label;  // what the page shows
};

namespace setting_kind {
struct Bool {};  // "1" or "0"
struct Int {
    std::int64_t min;
    std::int64_t max;
};  // inclusive
struct Float {
    double min;
    double max;
};  // inclusive
struct Choice {
    std::span<const SettingChoice> options;
};
struct Text {};  // written in double quotes
}  // namespace setting_kind

// Bounds and choices bound the editors only; the generator writes the stored text.
using SettingKind =
    std::variant<setting_kind::Bool, setting_kind::Int, setting_kind::Float, setting_kind::Choice, setting_kind::Text>;

struct SettingDef {
    SettingKind kind;
    std::string_view key;    // as it begins its line in the server's template
    std::string_view group;  // rows of one group are contiguous
    std::string_view label;
    std::string_view help;           // often empty
    std::string_view default_value;  // text, written as stored ("1" stays "1")
};

// Applied to mangosd.conf, in this order.
extern const std::array<SettingDef, 77> WORLD_SETTINGS;
// Applied to aiplayerbot.conf, in this order.
extern const std::array<SettingDef, 19> BOT_SETTINGS;

// Two integer settings of BOT_SETTINGS of which the first may not exceed the second.
struct SettingRange {
    std::string_view minimum;
    std::string_view maximum;
};
inline constexpr std::array<SettingRange, 2> kBotSettingRanges = {{
    {"AiPlayerbot.MinRandomBots", "AiPlayerbot.MaxRandomBots"},
    {"AiPlayerbot.RandomBotMinLevel", "AiPlayerbot.RandomBotMaxLevel"},
}};

// Why the overrides may not be saved: a minimum above its maximum, each read
// from the overrides or else the table's default ("« Nombre minimal de bots »
// (120) dépasse « Nombre maximal de bots » (50)."). A text that is not a whole
// number leaves its range unchecked.
[[nodiscard]] std::optional<std::string> setting_range_refusal(const std::map<std::string, std::string>& conf);

}  // namespace qro::server
