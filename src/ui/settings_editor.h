#pragma once
// The server settings editor: one settings table (world or PlayerBots) drawn as
// a titled, striped grid per group (label, control, "modifié" with "Défaut"),
// every change written into the override map of the window's settings copy. A
// key absent from the map means the row's default applies; the editor never
// leaves an entry equal to the default behind by its own edits.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/settings_tables.h"

namespace qro::ui {

using ConfMap = std::map<std::string, std::string>;

// ---- text forms, shared with the configuration generator ----

// Optional single "+" or "-", then decimal digits, signed 64-bit; anything
// else (empty, a lone sign, spaces, an overflow) reads as 0.
std::int64_t read_conf_int(std::string_view text);
// A decimal number with a point; what does not parse reads as 1.0.
double read_conf_float(std::string_view text);
// Written the same whatever the user's locale: "-12", "0.15", "1.00".
std::string format_conf_int(std::int64_t value);
std::string format_conf_float(double value);

// The map's text for the row's key, else the row's default.
std::string_view effective_text(const server::SettingDef& row, const ConfMap& conf);
// Removes the keys of every row of the table ("Tout remettre aux valeurs par
// défaut"); every other key stays.
void remove_table_keys(std::span<const server::SettingDef> table, ConfMap& conf);

// ---- drawing ----

// The scroll area of a settings table keeps a group heading and at least five
// rows in view, however small the window: the page scrolls then.
inline constexpr float kConfAreaMinHeight = 260.0f;

// The whole table, one grid per group in the order of the groups' first rows.
// `prefix` keeps the toolkit state of two tables apart ("world", "bots").
void draw_conf_table(std::span<const server::SettingDef> table, ConfMap& conf, std::string_view prefix);

}  // namespace qro::ui
