#include "settings/settings.h"
#include "settings/settings_fields.h"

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

void read(const Json& v, BotSettings& out);

// Reads the members of `v` the list names into `out`; other keys are ignored.
template <typename Record, typename List>
void read_fields(const Json& v, Record& out, List each) {
    if (!v.is_object()) throw Invalid{};
    Record record;
    each(record, [&](const char* key, auto& field) {
        if (const auto found = v.find(key); found != v.end()) read(*found, field);
    });
    out = std::move(record);
}

void read(const Json& v, BotSettings& out) {
    read_fields(v, out, [](BotSettings& b, auto&& visit) { each_field(b, visit); });
}

Settings from_json(const Json& v) {
    Settings s;
    read_fields(v, s, [](Settings& record, auto&& visit) { each_field(record, visit); });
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

// Each field as the file holds it.
Json written(const std::string& v) { return v; }
Json written(bool v) { return v; }
Json written(std::uint32_t v) { return v; }
Json written(std::uint8_t v) { return v; }
Json written(float v) { return float_json(v); }
Json written(AhFaction v) { return faction_name(v); }
Json written(const std::map<std::string, std::string>& conf) {
    Json j = Json::object();
    for (const auto& [k, v] : conf) j[k] = v;
    return j;
}
Json written(const BotSettings& b) {
    Json j = Json::object();
    each_field(b, [&](const char* key, const auto& field) { j[key] = written(field); });
    return j;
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
    // A missing file holds nothing, and what is no file is no one's writing. A
    // folder is left where it is (it may hold the player's things), but it keeps
    // every save from writing the file: said now rather than at the first save.
    std::error_code ec;
    const auto kind = fs::symlink_status(file, ec);
    if (fs::is_directory(kind))
        return fmt::format(
            "{} illisible : {} est un dossier, réglages par défaut utilisés ; les réglages ne pourront pas être "
            "enregistrés tant qu'il est là",
            platform::path_text(file.filename()), platform::path_text(file));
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
    Json j = Json::object();
    each_field(s, [&](const char* key, const auto& field) { j[key] = written(field); });
    return util::dump_json_pretty(j);
}

Result<void> save_settings(const Settings& settings, const fs::path& file) {
    // The rename over a folder would fail with the system's bare "Is a directory".
    if (platform::entry_kind(file) == platform::EntryKind::Folder)
        return std::unexpected(
            fmt::format("{} est un dossier : les réglages ne peuvent pas y être écrits", platform::path_text(file)));
    if (file.has_parent_path()) {
        QRO_TRY(platform::create_folders(file.parent_path()), platform::path_text(file.parent_path()));
    }
    QRO_TRY(platform::write_file_replacing(file, serialize_settings(settings)), platform::path_text(file));
    return {};
}

}  // namespace qro::settings
