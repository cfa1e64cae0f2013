// The "backup.json" text and its reader.

#include <fmt/format.h>
#include <limits>

#include "backup/backup.h"
#include "shared/result.h"
#include "util/json.h"

namespace qro::backup {
namespace {

using util::Json;

// Type name used in the error texts about the manifest's top-level value.
constexpr std::string_view kExpected = "struct BackupManifest";
// Member names in the order read_values expects its six values; the array form uses the same order
// by position.
constexpr const char* kMembers[] = {"version", "created", "label", "characters", "accounts", "files"};

// Describes a wrong JSON value for an error text, with its content for scalars: a string is shown
// quoted, as `string "abc"`.
std::string type_name(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", type_name(v), expected);
}

// Only non-negative integers pass: -1 is stored as a signed integer and 1.0 as a float, so both
// fail here as invalid types.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name) {
    if (!v.is_number_unsigned()) return std::unexpected(invalid_type(v, name));
    const auto value = v.get<std::uint64_t>();
    // A value that is unsigned but too large is an invalid value rather than an invalid type: a
    // version of 4294967296 fails against u32.
    if (value > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", value, name));
    return value;
}

Result<std::string> read_string(const Json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

// The digest map must be an object whose values are all strings; the first non-string digest fails
// the whole read.
Result<std::map<std::string, std::string>> read_files(const Json& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, std::string> files;
    for (const auto& [name, digest] : v.items()) {
        auto d = read_string(digest);
        QRO_TRY(d);
        // Entries are kept in a std::map, so they come out sorted by name whatever their order in
        // the text.
        files[name] = std::move(*d);
    }
    return files;
}

// The six values in declaration order, from either form.
Result<BackupManifest> read_values(const std::array<const Json*, 6>& values) {
    // Each value is checked in kMembers order and the first failure is returned, so later errors
    // stay unreported.
    BackupManifest m;
    auto version = read_unsigned(*values[0], std::numeric_limits<std::uint32_t>::max(), "u32");
    QRO_TRY(version);
    // The cast cannot truncate, because read_unsigned has already capped the value at the u32
    // maximum.
    m.version = static_cast<std::uint32_t>(*version);
    auto created = read_string(*values[1]);
    QRO_TRY(created);
    m.created = std::move(*created);
    auto label = read_string(*values[2]);
    QRO_TRY(label);
    m.label = std::move(*label);
    auto characters = read_unsigned(*values[3], std::numeric_limits<std::uint64_t>::max(), "u64");
    QRO_TRY(characters);
    m.characters = *characters;
    auto accounts = read_unsigned(*values[4], std::numeric_limits<std::uint64_t>::max(), "u64");
    QRO_TRY(accounts);
    m.accounts = *accounts;
    auto files = read_files(*values[5]);
    QRO_TRY(files);
    m.files = std::move(*files);
    return m;
}

}  // namespace

// The digests are copied into a nested object named "files". The other five members are written
// directly from the manifest.
std::string write_backup_manifest(const BackupManifest& manifest) {
    Json files = Json::object();
    // The text is produced by util::dump_json_pretty; the format described in backup.h comes from
    // it.
    for (const auto& [name, digest] : manifest.files) files[name] = digest;
    Json json = Json::object();
    json["version"] = manifest.version;
    json["created"] = manifest.created;
    json["label"] = manifest.label;
    json["characters"] = manifest.characters;
    json["accounts"] = manifest.accounts;
    json["files"] = std::move(files);
    return util::dump_json_pretty(json);
}

// Both forms are reduced to six value pointers, so type and range checks are shared by
// read_values.
Result<BackupManifest> parse_backup_manifest(std::string_view text) {
    auto json = util::parse_json_strict(text);
    QRO_TRY(json);
    // These pointers refer into `json`, which must outlive the read_values call below.
    std::array<const Json*, 6> values{};
    if (json->is_object()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto it = json->find(kMembers[i]);
            // Members are looked up in kMembers order, so when several are missing only the first
            // one, such as `version`, is named; extra members are never looked at.
            if (it == json->end()) return std::unexpected(fmt::format("missing field `{}`", kMembers[i]));
            values[i] = &*it;
        }
    } else if (json->is_array()) {
        // Only an exact length of six is accepted; a five-element array reports "invalid length
        // 5".
        if (json->size() != values.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected {} with 6 elements", json->size(), kExpected));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = &(*json)[i];
    } else {
        // Any other top-level value, such as a number or a string, is rejected with its type and
        // content.
        return std::unexpected(invalid_type(*json, kExpected));
    }
    return read_values(values);
}

}  // namespace qro::backup
