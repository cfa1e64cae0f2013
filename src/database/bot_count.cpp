/*
 * Turns one random-bot count into the minimum and maximum setting overrides, both carrying that
 * same count.
 */
#include "database/bot_count.h"

namespace qro::database {

std::array<SettingOverride, 2> make_random_bot_count_overrides(std::uint32_t count) {
    // Both settings get the same decimal text, so 40 gives "40" twice and leaves no range between
    // them.
    const std::string value = std::to_string(count);
    return {{{"AiPlayerbot.MinRandomBots", value}, {"AiPlayerbot.MaxRandomBots", value}}};
}

}  // namespace qro::database
