#include "settings/settings.h"
#include "settings/settings_fields.h"

namespace qro::settings {

namespace {

template <typename T>
void keep_edit(T& result, const T& mine, const T& base) {
    if (mine != base) result = mine;
}

// Keys `mine` set or changed, then keys it removed.
void keep_edit(std::map<std::string, std::string>& result, const std::map<std::string, std::string>& mine,
               const std::map<std::string, std::string>& base) {
    for (const auto& [key, value] : mine) {
        const auto before = base.find(key);
        if (before == base.end() || before->second != value) result.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : base)
        if (!mine.contains(key)) result.erase(key);
}

// Member by member: an edit of one bot setting keeps the others of `theirs`.
void keep_edit(BotSettings& result, const BotSettings& mine, const BotSettings& base) {
    each_member<BotSettings>([&](auto member) { keep_edit(result.*member, mine.*member, base.*member); });
}

}  // namespace

Settings rebase_settings(const Settings& mine, const Settings& base, const Settings& theirs) {
    Settings result = theirs;
    // The list the file is read and written by: a field left out of it does not build.
    each_member<Settings>([&](auto member) { keep_edit(result.*member, mine.*member, base.*member); });
    return result;
}

}  // namespace qro::settings
