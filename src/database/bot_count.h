#pragma once
// The random-bot count as the two settings overrides that carry it.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qro::database {

using SettingOverride = std::pair<std::string, std::string>;
// The minimum and maximum random-bot counts, both set to `count`.
std::array<SettingOverride, 2> make_random_bot_count_overrides(std::uint32_t count);

}  // namespace qro::database
