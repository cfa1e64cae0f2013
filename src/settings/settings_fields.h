#pragma once
// Every field of the settings records with its key in the file, in the order
// written: reading, writing and merging all walk these lists, and the build
// refuses a list that leaves a field out or names one twice.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "settings/settings.h"

namespace qro::settings {

template <typename Record, typename Member>
struct Field {
    const char* key;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(const char* key, Member Record::*member) {
    return {key, member};
}

constexpr auto fields_of(std::type_identity<BotSettings>) {
    return std::tuple{
        field("max_party_bots", &BotSettings::max_party_bots),
        field("skip_checks", &BotSettings::skip_checks),
        field("auto_equip", &BotSettings::auto_equip),
        field("gear_level_diff", &BotSettings::gear_level_diff),
        field("update_ms", &BotSettings::update_ms),
        field("show_in_who", &BotSettings::show_in_who),
        field("battlebot_autojoin", &BotSettings::battlebot_autojoin),
        field("battlebot_auto_equip", &BotSettings::battlebot_auto_equip),
    };
}

constexpr auto fields_of(std::type_identity<Settings>) {
    return std::tuple{
        field("client_dir", &Settings::client_dir),
        field("windowed", &Settings::windowed),
        field("ahbot_enabled", &Settings::ahbot_enabled),
        field("ah_faction", &Settings::ah_faction),
        field("partybots_enabled", &Settings::partybots_enabled),
        field("rate_xp", &Settings::rate_xp),
        field("bots", &Settings::bots),
        field("conf", &Settings::conf),
        field("ambrelfixes", &Settings::ambrelfixes),
        field("dxvk", &Settings::dxvk),
        field("auto_mmaps", &Settings::auto_mmaps),
        field("auto_backup", &Settings::auto_backup),
        field("auto_backup_keep", &Settings::auto_backup_keep),
    };
}

namespace field_checks {

// Converts to any field's type: a record takes as many of these as it has fields.
struct AnyValue {
    template <typename T>
    operator T() const;
};

template <typename Record, typename... Values>
constexpr std::size_t field_count() {
    if constexpr (requires { Record{std::declval<Values>()..., AnyValue{}}; })
        return field_count<Record, Values..., AnyValue>();
    else return sizeof...(Values);
}

template <typename A, typename B>
constexpr bool same_member(const A& a, const B& b) {
    if constexpr (std::is_same_v<A, B>) return a.member == b.member;
    else return false;
}

// As many entries as the record has fields, none naming a field another names.
template <typename Record>
constexpr bool lists_every_field() {
    return std::apply(
        [](const auto&... entries) {
            std::size_t matches = 0;
            const auto count_matches = [&](const auto& one) { ((matches += same_member(one, entries)), ...); };
            (count_matches(entries), ...);
            return sizeof...(entries) == field_count<Record>() && matches == sizeof...(entries);
        },
        fields_of(std::type_identity<Record>{}));
}

static_assert(lists_every_field<BotSettings>(), "a field of BotSettings is left out of its list, or listed twice");
static_assert(lists_every_field<Settings>(), "a field of Settings is left out of its list, or listed twice");

}  // namespace field_checks

// Calls visit(key, field) for each field of the record (const or not), in the order written.
template <typename Record, typename Visit>
void each_field(Record& record, Visit&& visit) {
    std::apply([&](const auto&... entries) { (visit(entries.key, record.*entries.member), ...); },
               fields_of(std::type_identity<std::remove_const_t<Record>>{}));
}

// Calls visit(member) with each field's member pointer, for walking several records at once.
template <typename Record, typename Visit>
void each_member(Visit&& visit) {
    std::apply([&](const auto&... entries) { (visit(entries.member), ...); }, fields_of(std::type_identity<Record>{}));
}

}  // namespace qro::settings
