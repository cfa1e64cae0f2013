#include "settings/settings.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"
#include "util/time.h"

namespace fs = std::filesystem;
using qro::util::Json;

namespace qro::settings {
namespace {

struct Invalid {};

// Each reader refuses a value of the wrong type or range (the whole file is then invalid).
void read(const Json& v, std::string& out) {
    if (!v.is_string()) throw Invalid{};
    out = v.get<std::string>();
}

void read(const Json& v, bool& out) {
    if (!v.is_boolean()) throw Invalid{};
    out = v.get<bool>();
}

template <typename Unsigned>
void read_unsigned(const Json& v, Unsigned& out) {
    // The reader stores every non-negative integer as unsigned: a negative or
    // fractional number is refused here.
    if (!v.is_number_unsigned()) throw Invalid{};
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<Unsigned>::max()) throw Invalid{};
    out = static_cast<Unsigned>(n);
}
void read(const Json& v, std::uint32_t& out) { read_unsigned(v, out); }
void read(const Json& v, std::uint8_t& out) { read_unsigned(v, out); }

void read(const Json& v, float& out) {
    if (!v.is_number()) throw Invalid{};
    double d = v.get<double>();
    // Beyond the range of the field, keep the largest value rather than an infinity
    // that could not be written back.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) d = kMax;
    if (d < -kMax) d = -kMax;
    out = static_cast<float>(d);
}

void read(const Json& v, AhFaction& out) {
    if (!v.is_string()) throw Invalid{};
    const auto& s = v.get_ref<const std::string&>();
    if (s == "Auto") out = AhFaction::Auto;
    else if (s == "Alliance") out = AhFaction::Alliance;
    else if (s == "Horde") out = AhFaction::Horde;
    else throw Invalid{};
}

void read(const Json& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) throw Invalid{};
    std::map<std::string, std::string> conf;
    for (const auto& [key, value] : v.items()) {
        if (!value.is_string()) throw Invalid{};
        conf[key] = value.get<std::string>();
    }
    out = std::move(conf);
}

void read(const Json& v, BotSettings& out) {
    if (!v.is_object()) throw Invalid{};
    BotSettings b;
    for (const auto& [key, value] : v.items()) {
        if (key == "max_party_bots") read(value, b.max_party_bots);
        else if (key == "skip_checks") read(value, b.skip_checks);
        else if (key == "auto_equip") read(value, b.auto_equip);
        else if (key == "gear_level_diff") read(value, b.gear_level_diff);
        else if (key == "update_ms") read(value, b.update_ms);
        else if (key == "show_in_who") read(value, b.show_in_who);
        else if (key == "battlebot_autojoin") read(value, b.battlebot_autojoin);
        else if (key == "battlebot_auto_equip") read(value, b.battlebot_auto_equip);
    }
    out = b;
}

Settings from_json(const Json& v) {
    if (!v.is_object()) throw Invalid{};
    Settings s;
    for (const auto& [key, value] : v.items()) {
        if (key == "client_dir") read(value, s.client_dir);
        else if (key == "windowed") read(value, s.windowed);
        else if (key == "ahbot_enabled") read(value, s.ahbot_enabled);
        else if (key == "ah_faction") read(value, s.ah_faction);
        else if (key == "partybots_enabled") read(value, s.partybots_enabled);
        else if (key == "rate_xp") read(value, s.rate_xp);
        else if (key == "bots") read(value, s.bots);
        else if (key == "conf") read(value, s.conf);
        else if (key == "ambrelfixes") read(value, s.ambrelfixes);
        else if (key == "dxvk") read(value, s.dxvk);
        else if (key == "auto_mmaps") read(value, s.auto_mmaps);
        else if (key == "auto_backup") read(value, s.auto_backup);
        else if (key == "auto_backup_keep") read(value, s.auto_backup_keep);
    }
    return s;
}

const char* faction_name(AhFaction f) {
    switch (f) {
    case AhFaction::Alliance: return "Alliance";
    case AhFaction::Horde: return "Horde";
    case AhFaction::Auto: break;
    }
    return "Auto";
}

// The shortest decimal form that reads back to the same 32-bit value.
Json float_json(float f) {
    if (!std::isfinite(f)) return nullptr;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

// None when the file cannot be read as settings, whatever the reason.
std::optional<Settings> read_settings(const fs::path& file) {
    auto read = util::read_whole_file(file, kMaxSettingsBytes);
    if (!read || !util::is_valid_utf8(*read)) return std::nullopt;
    const std::string& bytes = *read;
    // Repeated keys are refused at the top level and in `bots`; elsewhere the last one wins.
    auto parsed = util::parse_json_strict(util::skip_byte_order_marks(bytes), [](const util::JsonPath& p) {
        return !p.empty() && !(p.size() == 1 && p[0] == "bots");
    });
    if (!parsed) return std::nullopt;
    try {
        return from_json(*parsed);
    } catch (const Invalid&) {
        return std::nullopt;
    }
}

// "{name}.illisible-{stamp}" beside it, "-2", "-3" … when taken.
fs::path unreadable_name(const fs::path& file) {
    const std::string base = fmt::format("{}.illisible-{}", platform::path_text(file.filename()),
                                         util::format_file_stamp(util::get_local_datetime()));
    fs::path candidate = file.parent_path() / platform::utf8_path(base);
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = file.parent_path() / platform::utf8_path(fmt::format("{}-{}", base, n));
    return candidate;
}

}  // namespace

Settings load_settings(const fs::path& file) { return read_settings(file).value_or(Settings{}); }

std::optional<std::string> set_aside_unreadable_settings(const fs::path& file) {
    // A missing file holds nothing, and what is no file is no one's writing.
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec))) return std::nullopt;
    if (read_settings(file)) return std::nullopt;
    const std::string name = platform::path_text(file.filename());
    const fs::path aside = unreadable_name(file);
    if (auto moved = platform::rename_path(file, aside); !moved)
        return fmt::format(
            "{} illisible : réglages par défaut utilisés ; mise de côté impossible ({} : {}), le "
            "prochain enregistrement des réglages le remplacera",
            name, platform::path_text(file), moved.error());
    return fmt::format("{} illisible : mis de côté sous {}, réglages par défaut utilisés", name,
                       platform::path_text(aside));
}

std::string serialize_settings(const Settings& s) {
    Json bots = Json::object();
    bots["max_party_bots"] = s.bots.max_party_bots;
    bots["skip_checks"] = s.bots.skip_checks;
    bots["auto_equip"] = s.bots.auto_equip;
    bots["gear_level_diff"] = s.bots.gear_level_diff;
    bots["update_ms"] = s.bots.update_ms;
    bots["show_in_who"] = s.bots.show_in_who;
    bots["battlebot_autojoin"] = s.bots.battlebot_autojoin;
    bots["battlebot_auto_equip"] = s.bots.battlebot_auto_equip;
    Json conf = Json::object();
    for (const auto& [k, v] : s.conf) conf[k] = v;

    Json j = Json::object();
    j["client_dir"] = s.client_dir;
    j["windowed"] = s.windowed;
    j["ahbot_enabled"] = s.ahbot_enabled;
    j["ah_faction"] = faction_name(s.ah_faction);
    j["partybots_enabled"] = s.partybots_enabled;
    j["rate_xp"] = float_json(s.rate_xp);
    j["bots"] = std::move(bots);
    j["conf"] = std::move(conf);
    j["ambrelfixes"] = s.ambrelfixes;
    j["dxvk"] = s.dxvk;
    j["auto_mmaps"] = s.auto_mmaps;
    j["auto_backup"] = s.auto_backup;
    j["auto_backup_keep"] = s.auto_backup_keep;
    return util::dump_json_pretty(j);
}

Result<void> save_settings(const Settings& settings, const fs::path& file) {
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(platform::error_text(ec));
    }
    return platform::write_file_replacing(file, serialize_settings(settings));
}

}  // namespace qro::settings
