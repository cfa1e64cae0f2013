/*
 * Checks that the two settings tables hold together: fixed row counts, each group as one
 * contiguous run in a fixed order, keys unique across both tables, non-empty labels, and a default
 * that fits its row's kind. DefaultCheck is visited over a row's kind variant and returns an empty
 * string when the default fits, or a short reason that appears in the failure message. The bounds
 * named by kBotSettingRanges must be whole-number rows of the bot table, and setting_range_refusal
 * with an empty argument must refuse nothing.
 */
#include "server/settings_tables.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace qro::server;

namespace {

// Why a default does not fit its row's kind, or empty when it fits.
struct DefaultCheck {
    // Only the exact strings "0" and "1" pass; "true", "01" or an empty default give the reason.
    std::string operator()(setting_kind::Bool) const { return value == "0" || value == "1" ? "" : "not 0 or 1"; }
    std::string operator()(setting_kind::Int k) const {
        std::int64_t n = 0;
        // from_chars must consume the whole default: "12abc" stops at 'a', so end differs and it
        // is "not an integer"; an empty string or a value beyond int64 sets error instead.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (error != std::errc() || end != value.data() + value.size()) return "not an integer";
        // Both bounds are inclusive: with min 0 and max 10, "10" fits and "11" is out of bounds.
        return k.min <= n && n <= k.max ? "" : "out of bounds";
    }
    std::string operator()(setting_kind::Float k) const {
        double d = 0;
        // Same whole-string rule as the integer case, so trailing text such as "1.5x" is refused;
        // the bounds again include their ends.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), d);
        if (error != std::errc() || end != value.data() + value.size()) return "not a number";
        return k.min <= d && d <= k.max ? "" : "out of bounds";
    }
    std::string operator()(setting_kind::Choice k) const {
        std::set<std::string_view> values;
        for (const auto& option : k.options) values.insert(option.value);
        // A set smaller than the option list means two options share a value; this is checked
        // before membership, so such a table fails even when its default is listed.
        if (values.size() != k.options.size()) return "repeated choice value";
        return values.contains(value) ? "" : "not one of the choices";
    }
    std::string operator()(setting_kind::Text) const {
        // Any text fits except one containing a double quote character.
        return value.find('"') == std::string_view::npos ? "" : "holds a double quote";
    }
    // A view of the row's default; the visitor is only built as a temporary inside std::visit,
    // while the row still exists.
    std::string_view value;
};

// Collapses consecutive equal groups only: rows grouped A, A, B, A give {A, B, A}, so a group
// split in the table appears twice and the comparison with the expected list fails.
template <std::size_t N>
std::vector<std::string_view> groups_in_order(const std::array<SettingDef, N>& rows) {
    std::vector<std::string_view> groups;
    for (const auto& row : rows)
        if (groups.empty() || groups.back() != row.group) groups.push_back(row.group);
    return groups;
}

}  // namespace

TEST(SettingsTables, RowsKeysGroupsAndDefaultsHoldTogether) {
    // Pinned counts: adding or removing a row means updating these numbers.
    EXPECT_EQ(WORLD_SETTINGS.size(), 77u);
    EXPECT_EQ(BOT_SETTINGS.size(), 19u);

    // One run per group: a group seen twice here would be split in the table.
    EXPECT_EQ(
        groups_in_order(WORLD_SETTINGS),
        (std::vector<std::string_view>{"Règles du monde", "Progression (taux)", "Butin", "Difficulté des créatures",
                                       "Instances et donjons héroïques", "Arènes et champs de bataille",
                                       "Factions et social", "Maître de jeu (compte GM)", "Technique"}));
    EXPECT_EQ(groups_in_order(BOT_SETTINGS),
              (std::vector<std::string_view>{"Bots aléatoires (peuplement du monde)", "Champs de bataille et donjons",
                                             "Comportement des bots"}));

    // One set for both tables, so a key used in the world table and again in the bot table is also
    // reported as repeated.
    std::set<std::string_view> keys;
    auto check = [&](const SettingDef& row) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "repeated key";
        EXPECT_FALSE(row.label.empty());
        EXPECT_EQ(std::visit(DefaultCheck{row.default_value}, row.kind), "");
    };
    for (const auto& row : WORLD_SETTINGS) check(row);
    for (const auto& row : BOT_SETTINGS) {
        check(row);
        EXPECT_TRUE(row.key.starts_with("AiPlayerbot.")) << row.key;
    }
    // Each bound of a range is a whole-number row of the PlayerBots table.
    for (const SettingRange& range : kBotSettingRanges) {
        // Each range names two keys, its minimum and its maximum, and both are looked up.
        for (std::string_view key : {range.minimum, range.maximum}) {
            const auto row = std::ranges::find(BOT_SETTINGS, key, &SettingDef::key);
            // ASSERT ends the test here, since the next line dereferences the found row.
            ASSERT_NE(row, BOT_SETTINGS.end()) << key;
            EXPECT_TRUE(std::holds_alternative<setting_kind::Int>(row->kind)) << key;
        }
    }
    EXPECT_EQ(setting_range_refusal({}), std::nullopt) << "the defaults hold";
}
