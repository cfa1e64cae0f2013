#include "settings/settings.h"

namespace qro::settings {

namespace {

template <typename T>
void keep_edit(T& result, const T& mine, const T& base) {
    if (mine != base) result = mine;
}

}  // namespace

Settings rebase_settings(const Settings& mine, const Settings& base, const Settings& theirs) {
    Settings result = theirs;
    // One name per field: a field added to Settings stops this from compiling
    // until it is merged here too.
    const auto& [client_dir, windowed, ahbot_enabled, ah_faction, partybots_enabled, rate_xp, bots, conf, ambrelfixes,
                 dxvk, auto_mmaps, auto_backup, auto_backup_keep] = mine;
    keep_edit(result.client_dir, client_dir, base.client_dir);
    keep_edit(result.windowed, windowed, base.windowed);
    keep_edit(result.ahbot_enabled, ahbot_enabled, base.ahbot_enabled);
    keep_edit(result.ah_faction, ah_faction, base.ah_faction);
    keep_edit(result.partybots_enabled, partybots_enabled, base.partybots_enabled);
    keep_edit(result.rate_xp, rate_xp, base.rate_xp);
    keep_edit(result.bots, bots, base.bots);
    keep_edit(result.ambrelfixes, ambrelfixes, base.ambrelfixes);
    keep_edit(result.dxvk, dxvk, base.dxvk);
    keep_edit(result.auto_mmaps, auto_mmaps, base.auto_mmaps);
    keep_edit(result.auto_backup, auto_backup, base.auto_backup);
    keep_edit(result.auto_backup_keep, auto_backup_keep, base.auto_backup_keep);
    // Keys `mine` set or changed, then keys it removed.
    for (const auto& [key, value] : conf) {
        const auto before = base.conf.find(key);
        if (before == base.conf.end() || before->second != value) result.conf.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : base.conf)
        if (!conf.contains(key)) result.conf.erase(key);
    return result;
}

}  // namespace qro::settings
