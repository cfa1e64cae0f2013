/*
 * Writes the four server configuration files of kConfNames from their shipped templates.
 * generate_server_configs creates the configuration, logs and data folders, copies each .conf.dist
 * from the server programs' folder into the configuration folder when its bytes differ, then each
 * generate_ step loads that copy as lines, replaces the values of known keys with set_conf_value
 * and writes name.conf back. Every key set must already stand in the template, else the step fails
 * naming the key. Each failure passes through told, so that a full disk is reported against the
 * folder written into, and stops the steps after it.
 */
#include "server/config_generator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "server/login_server.h"
#include "server/server_common.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/local_services.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::server {
namespace {

// With this default of 50 bots, random_bot_account_count gives 6 accounts.
constexpr std::uint32_t kDefaultMaxRandomBots = 50;
constexpr std::array<std::string_view, 4> kConfNames = {"realmd", "mangosd", "aiplayerbot", "ahbot"};

using ConfValues = std::vector<std::pair<std::string_view, std::string>>;

fs::path template_file(const fs::path& folder, std::string_view name) {
    return folder / fmt::format("{}.conf.dist", name);
}

// Every line, the last included, ends with a single "\n".
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// C0 controls, DEL and C1 controls (U+0080 to U+009F, NEL among them).
bool has_control_character(std::string_view text) {
    // Works on UTF-8 bytes: a C1 control is the pair C2 80 to C2 9F, so NEL (U+0085) is caught as
    // C2 85.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

Result<void> create_folder(const fs::path& folder) { return platform::create_folders(folder); }

// The working copy is rewritten only when its bytes differ from the shipped template.
Result<void> refresh_template(const fs::path& root, std::string_view name) {
    // The shipped template lives beside the server programs, the working copy in the configuration
    // folder that load_conf_template reads.
    const fs::path shipped = template_file(paths::resolve_mangos_dir(root), name);
    const fs::path copy = template_file(paths::resolve_config_dir(root), name);
    auto bytes = util::read_whole_file(shipped);
    QRO_TRY(bytes, platform::path_text(shipped));
    // A copy that cannot be read counts as different and is rewritten.
    if (auto current = util::read_whole_file(copy); current && *current == *bytes) return {};
    QRO_TRY(platform::write_file_replacing(copy, *bytes), platform::path_text(copy));
    return {};
}

// Stops at the first key the template lacks, with the earlier keys already changed in lines.
Result<void> set_all(std::vector<std::string>& lines, const ConfValues& values) {
    for (const auto& [key, value] : values) QRO_TRY(set_conf_value(lines, key, value));
    return {};
}

template <std::size_t N>
Result<void> set_rows(std::vector<std::string>& lines, const std::array<SettingDef, N>& rows,
                      const std::map<std::string, std::string>& conf) {
    // Each row takes the settings value or its default, shaped by its kind.
    for (const auto& row : rows)
        QRO_TRY(set_conf_value(lines, row.key, format_setting_value(row, lookup_setting_value(conf, row))));
    return {};
}

std::string quoted_host() { return fmt::format("\"{}\"", kLoopbackAddress); }

// A folder or file of the installation as the servers read it in their configuration.
Result<std::string> path_value(const fs::path& root, const fs::path& path) {
    // Fails when narrow_path can give the path neither whole nor in short form in the ANSI code
    // page; the refusal then speaks of the root.
    if (auto quoted = quote_conf_path(path)) return std::move(*quoted);
    return std::unexpected(unreadable_root_refusal(root));
}

Result<void> generate_realmd(const fs::path& root, const credentials::DbCredentials& credentials) {
    auto lines = load_conf_template(root, "realmd");
    QRO_TRY(lines);
    const fs::path logs = server_logs_dir(root);
    auto logs_value = path_value(root, logs);
    QRO_TRY(logs_value);
    auto pid_value = path_value(root, logs / "realmd.pid");
    QRO_TRY(pid_value);
    // Set in this order; each key must already stand in the template.
    const ConfValues values = {
        {"LoginDatabaseInfo", format_db_info(credentials, "tbcrealmd")},
        {"LogsDir", *logs_value},
        {"BindIP", quoted_host()},
        {"RealmServerPort", std::to_string(LOGIN_SERVER_PORT)},
        {"PidFile", *pid_value},
        {"WaitAtStartupError", "0"},
        {"StrictVersionCheck", "0"},
    };
    QRO_TRY(set_all(*lines, values));
    return write_conf_file(root, "realmd", *lines);
}

Result<void> generate_mangosd(const fs::path& root, const credentials::DbCredentials& credentials,
                              const settings::Settings& settings) {
    auto lines = load_conf_template(root, "mangosd");
    QRO_TRY(lines);
    const fs::path logs = server_logs_dir(root);
    auto data_value = path_value(root, paths::resolve_server_data_dir(root));
    QRO_TRY(data_value);
    auto logs_value = path_value(root, logs);
    QRO_TRY(logs_value);
    auto pid_value = path_value(root, logs / "mangosd.pid");
    QRO_TRY(pid_value);
    const ConfValues values = {
        {"DataDir", *data_value},
        {"LogsDir", *logs_value},
        {"LoginDatabaseInfo", format_db_info(credentials, "tbcrealmd")},
        {"WorldDatabaseInfo", format_db_info(credentials, "tbcmangos")},
        {"CharacterDatabaseInfo", format_db_info(credentials, "tbccharacters")},
        {"LogsDatabaseInfo", format_db_info(credentials, "tbclogs")},
        {"BindIP", quoted_host()},
        {"WorldServerPort", std::to_string(WORLD_SERVER_PORT)},
        {"PidFile", *pid_value},
        {"WaitAtStartupError", "0"},
        {"DBC.Locale", "255"},
        {"Expansion", "1"},
        {"Console.Enable", "1"},
        {"Ra.Enable", "0"},
        {"SOAP.Enabled", "0"},
    };
    QRO_TRY(set_all(*lines, values));
    // Rows are applied after the fixed values, so a row sharing a key with them has the last word.
    QRO_TRY(set_rows(*lines, WORLD_SETTINGS, settings.conf));
    return write_conf_file(root, "mangosd", *lines);
}

Result<void> generate_aiplayerbot(const fs::path& root, const settings::Settings& settings) {
    auto lines = load_conf_template(root, "aiplayerbot");
    QRO_TRY(lines);
    QRO_TRY(set_rows(*lines, BOT_SETTINGS, settings.conf));
    // Applied after the rows, so it overrides any row for the same key.
    if (!settings.partybots_enabled) QRO_TRY(set_conf_value(*lines, "AiPlayerbot.Enabled", "0"));
    // Derived from MaxRandomBots as the settings give it: 50 bots give 6 accounts.
    const auto accounts =
        random_bot_account_count(lookup_bot_setting_value(settings.conf, "AiPlayerbot.MaxRandomBots"));
    QRO_TRY(set_conf_value(*lines, "AiPlayerbot.RandomBotAccountCount", std::to_string(accounts)));
    QRO_TRY(write_conf_file(root, "aiplayerbot", *lines));
    // A second copy beside the server programs, where the module also looks for it.
    const fs::path second = paths::resolve_mangos_dir(root) / "aiplayerbot.conf";
    // Written from the same lines as the first copy, directly under its own name rather than
    // through write_conf_file.
    QRO_TRY(platform::write_file_replacing(second, join_lines(*lines)), "aiplayerbot.conf");
    return {};
}

Result<void> generate_ahbot(const fs::path& root, const settings::Settings& settings) {
    auto lines = load_conf_template(root, "ahbot");
    QRO_TRY(lines);
    // Only a disabled bot gets zero chances; otherwise the template's values stay.
    if (!settings.ahbot_enabled) {
        const ConfValues values = {{"AuctionHouseBot.Chance.Sell", "0"}, {"AuctionHouseBot.Chance.Buy", "0"}};
        QRO_TRY(set_all(*lines, values));
    }
    return write_conf_file(root, "ahbot", *lines);
}

}  // namespace

namespace {

// Whatever step of the generation meets a full disk, it is told the same way,
// naming the folder written into.
Result<void> told(Result<void> result, const fs::path& folder) {
    QRO_TRY(std::move(result), util::as_disk_full_or(folder));
    return result;
}

}  // namespace

// The order is needed: templates are refreshed into the configuration folder before any generate_
// step loads them from there.
Result<void> generate_server_configs(const fs::path& root, const credentials::DbCredentials& credentials,
                                     const settings::Settings& settings) {
    const fs::path config = paths::resolve_config_dir(root);
    QRO_TRY(told(create_folder(config), config));
    for (auto name : kConfNames) QRO_TRY(told(refresh_template(root, name), config));
    QRO_TRY(told(create_folder(server_logs_dir(root)), server_logs_dir(root)));
    const fs::path data = paths::resolve_server_data_dir(root);
    QRO_TRY(told(create_folder(data), data));

    QRO_TRY(told(generate_realmd(root, credentials), config));
    QRO_TRY(told(generate_mangosd(root, credentials, settings), config));
    if (auto done = generate_aiplayerbot(root, settings); !done) {
        // Its second copy goes beside the server, maybe on another disk.
        const std::string error = done.error();
        // A text that told changed for the configuration folder is returned; an unchanged one is
        // told again against the server programs' folder, where the second copy was written.
        if (auto in_config = told(std::move(done), config); in_config.error() != error) return in_config;
        return told(std::unexpected(error), paths::resolve_mangos_dir(root));
    }
    return told(generate_ahbot(root, settings), config);
}

// Reads the working copy in the configuration folder, refuses bytes that are not UTF-8 with the
// illegal-byte-sequence error text and splits the rest into lines.
Result<std::vector<std::string>> load_conf_template(const fs::path& root, std::string_view name) {
    const fs::path file = template_file(paths::resolve_config_dir(root), name);
    auto bytes = util::read_whole_file(file);
    QRO_TRY(bytes, platform::path_text(file));
    if (!util::is_valid_utf8(*bytes))
        return std::unexpected(
            fmt::format("{} : {}", platform::path_text(file),
                        platform::error_text(std::make_error_code(std::errc::illegal_byte_sequence))));
    return util::split_lines(*bytes);
}

namespace {

// What follows the "=" of an active line for the key; none for another line.
std::optional<std::string_view> text_after_key(std::string_view line, std::string_view key) {
    // White space before the key and before the "=" is skipped; a line starting with "#" never
    // starts with the key and so is passed over.
    std::string_view rest = util::trim_start(line);
    if (!rest.starts_with(key)) return std::nullopt;
    rest = util::trim_start(rest.substr(key.size()));
    // Also keeps a longer key (Rate.XP.Kill.Elite for Rate.XP.Kill) and comments apart.
    if (!rest.starts_with('=')) return std::nullopt;
    return rest.substr(1);
}

}  // namespace

Result<void> set_conf_value(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
    for (auto& line : lines) {
        if (!text_after_key(line, key)) continue;
        // Only the first active line for the key changes, rewritten as "key = value"; anything
        // after the old value on that line, such as a comment, is dropped.
        line = fmt::format("{} = {}", key, value);
        return {};
    }
    return std::unexpected(fmt::format("clé absente du modèle CMaNGOS : {}", key));
}

std::optional<std::string> conf_value(const std::vector<std::string>& lines, std::string_view key) {
    for (const auto& line : lines) {
        auto rest = text_after_key(line, key);
        if (!rest) continue;
        std::string_view value = util::trim_start(*rest);
        // A quoted value runs to the next quote, or to the end when none closes it; an unquoted
        // one stops at white space or "#", so "12 # note" gives "12".
        if (value.starts_with('"')) {
            value.remove_prefix(1);
            return std::string(value.substr(0, value.find('"')));
        }
        return std::string(value.substr(0, std::min(util::find_white_space(value), value.find('#'))));
    }
    return std::nullopt;
}

Result<void> write_conf_file(const fs::path& root, std::string_view name, const std::vector<std::string>& lines) {
    return platform::write_file_replacing(paths::resolve_config_dir(root) / fmt::format("{}.conf", name),
                                          join_lines(lines));
}

std::string format_db_info(const credentials::DbCredentials& credentials, std::string_view database) {
    // User u, password p and database tbcrealmd give the loopback address, the port, u, p and
    // tbcrealmd joined by semicolons inside double quotes.
    return fmt::format("\"{};{};{};{};{}\"", kLoopbackAddress, MARIADB_TCP_PORT, credentials.user, credentials.password,
                       database);
}

std::optional<std::string> quote_conf_path(const fs::path& path) {
    // The text comes from narrow_path, in the ANSI code page with forward slashes.
    auto narrow = platform::narrow_path(path);
    if (!narrow) return std::nullopt;
    return fmt::format("\"{}\"", narrow->text);
}

std::string lookup_setting_value(const std::map<std::string, std::string>& conf, const SettingDef& row) {
    const auto found = conf.find(std::string(row.key));
    // settings.json is edited by hand or restored from a backup: a line break in a
    // value would smuggle extra lines (a second BindIP, Ra.Enable) into the file.
    if (found == conf.end() || has_control_character(found->second)) return std::string(row.default_value);
    return found->second;
}

std::string lookup_bot_setting_value(const std::map<std::string, std::string>& conf, std::string_view key) {
    // A key outside BOT_SETTINGS gives an empty value, which random_bot_account_count turns into
    // the default.
    const auto row = std::ranges::find(BOT_SETTINGS, key, &SettingDef::key);
    if (row == BOT_SETTINGS.end()) return {};
    return lookup_setting_value(conf, *row);
}

std::string format_setting_value(const SettingDef& row, std::string_view value) {
    // Only Text settings are quoted; inner double quotes become single ones, so say "hi" is
    // written as "say 'hi'".
    if (!std::holds_alternative<setting_kind::Text>(row.kind)) return std::string(value);
    std::string text(value);
    std::ranges::replace(text, '"', '\'');
    return fmt::format("\"{}\"", text);
}

std::uint32_t random_bot_account_count(std::string_view max_random_bots) {
    std::string_view digits = max_random_bots;
    // One leading "+" is accepted.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t bots = 0;
    const auto* end = digits.data() + digits.size();
    // from_chars reads no sign for an unsigned type, so "-1" and "++1" are refused.
    const auto [stop, error] = std::from_chars(digits.data(), end, bots);
    // Empty text, trailing characters or a number past 32 bits fall back to 50.
    if (digits.empty() || error != std::errc() || stop != end) bots = kDefaultMaxRandomBots;
    // One account per nine bots, rounded up and at least one: 0 gives 1, 9 gives 1, 10 gives 2, 50
    // gives 6.
    return std::max<std::uint32_t>(1, bots / 9 + (bots % 9 != 0 ? 1 : 0));
}

}  // namespace qro::server
