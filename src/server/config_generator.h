#pragma once
// The four server configuration files (realmd, mangosd, aiplayerbot, ahbot),
// regenerated from the shipped templates before every server start.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credentials.h"
#include "server/settings_tables.h"
#include "settings/settings.h"
#include "shared/result.h"

namespace qro::server {

// Refreshes the working copies of the templates in Server/Config, then writes the
// four files (and the second aiplayerbot.conf in Server/mangos-tbc). Only the
// application user and password of the credentials are used. The first failure
// ends the run; files already written keep their new content.
Result<void> generate_server_configs(const std::filesystem::path& root, const credentials::DbCredentials& credentials,
                                     const settings::Settings& settings);

// Server/Config/<name>.conf.dist as lines without their LF or CR LF ends.
Result<std::vector<std::string>> load_conf_template(const std::filesystem::path& root, std::string_view name);

// Replaces the first active line for the key with "key = value".
Result<void> set_conf_value(std::vector<std::string>& lines, std::string_view key, std::string_view value);

// The value of the first active line for the key, without its double quotes
// (a value without them ends at white space or "#"); none when no line sets it.
std::optional<std::string> conf_value(const std::vector<std::string>& lines, std::string_view key);

// Server/Config/<name>.conf: the lines joined by LF, with one final LF.
Result<void> write_conf_file(const std::filesystem::path& root, std::string_view name,
                             const std::vector<std::string>& lines);

// "127.0.0.1;3317;<user>;<password>;<database>" in double quotes.
std::string format_db_info(const credentials::DbCredentials& credentials, std::string_view database);

// The path as the servers read it (in their code page, see platform::narrow_path),
// with forward slashes, in double quotes; nothing when they cannot read its name.
std::optional<std::string> quote_conf_path(const std::filesystem::path& path);

// The override stored under the row's key, else the row's default. An override
// holding a control character (a line break would add configuration lines) is
// not used: the default stands in for it.
std::string lookup_setting_value(const std::map<std::string, std::string>& conf, const SettingDef& row);

// lookup_setting_value for the BOT_SETTINGS row of that key; empty when there is none.
std::string lookup_bot_setting_value(const std::map<std::string, std::string>& conf, std::string_view key);

// Text rows go in double quotes (their double quotes become single ones); other
// kinds are written unchanged.
std::string format_setting_value(const SettingDef& row, std::string_view value);

// One random-bot account per 9 bots, at least 1; an unreadable maximum counts as 50.
std::uint32_t random_bot_account_count(std::string_view max_random_bots);

}  // namespace qro::server
