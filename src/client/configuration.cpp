#include "client/configuration.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/system.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/local_services.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::client {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    std::uint32_t v = 0;
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<Resolution> parse_resolution(std::string_view value) {
    value = util::trim(value);
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    auto x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_u32(value.substr(0, x)), h = parse_u32(value.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Resolution{*w, *h};
}

std::optional<Resolution> old_resolution(const std::vector<std::string>& lines) {
    constexpr std::string_view kPrefix = "SET gxResolution ";
    for (const auto& line : lines) {
        auto t = util::trim(line);
        if (!t.starts_with(kPrefix)) continue;
        if (auto r = parse_resolution(t.substr(kPrefix.size()))) return r;
    }
    return std::nullopt;
}

Resolution choose_resolution(std::optional<Resolution> old, platform::ScreenSize screen, bool windowed) {
    std::uint32_t room_w = std::max<std::uint32_t>(screen.width, 640);
    std::uint32_t room_h = std::max<std::uint32_t>(screen.height, 480);
    if (windowed) room_w -= 16, room_h -= 120;  // window frame and task bar
    auto fits = [&](Resolution r) { return r.width <= room_w && r.height <= room_h; };
    if (old && fits(*old)) return *old;
    for (auto preset : RESOLUTION_PRESETS)
        if (fits(preset)) return preset;
    return {800, 600};
}

// The key of a "SET key value" line, or nothing.
std::optional<std::string_view> set_key(std::string_view line) {
    auto t = util::trim(line);
    if (!t.starts_with("SET ")) return std::nullopt;
    auto rest = util::trim(t.substr(4));
    return rest.substr(0, util::find_white_space(rest));
}

std::string managed_line(std::string_view key, bool windowed, Resolution resolution) {
    std::string value;
    if (key == "locale") value = "frFR";
    else if (key == "realmList") value = fmt::format("127.0.0.1:{}", LOGIN_SERVER_PORT);
    else if (key == "realmName") value = kRealmName;
    else if (key == "patchlist") value = "127.0.0.1";
    else if (key == "gxWindow") value = windowed ? "1" : "0";
    else value = fmt::format("{}x{}", resolution.width, resolution.height);
    return fmt::format("SET {} \"{}\"", key, value);
}

}  // namespace

Result<void> configure_client(const fs::path& client_folder, bool windowed) {
    return configure_client(client_folder, windowed, platform::primary_screen_size());
}

Result<void> configure_client(const fs::path& client_folder, bool windowed, platform::ScreenSize screen) {
    const fs::path realmlist = client_folder / "realmlist.wtf";
    const fs::path original = client_folder / "realmlist.wtf.orig";
    const fs::path wtf = client_folder / "WTF";
    const fs::path config = wtf / "Config.wtf";
    // Read before anything is written: a file that cannot be read (held by a sync
    // client or an antivirus past the wait, a special file) fails the whole step.
    // Only a missing one is empty; taken as empty, the player's own lines would be
    // replaced by the managed ones alone.
    auto old_text = util::read_whole_file(config);
    if (!old_text) {
        std::error_code ec;
        if (fs::status(config, ec).type() != fs::file_type::not_found)
            return std::unexpected(fmt::format("Config.wtf : {}", old_text.error()));
        old_text = std::string();
    }
    std::error_code ec;
    // The player's own realm list is kept once, before the first rewrite.
    if (fs::is_regular_file(realmlist, ec)) {
        std::error_code st_ec;
        auto st = fs::symlink_status(original, st_ec);
        if (st_ec || st.type() == fs::file_type::not_found) {
            // Copied beside it first: a copy cut short must never pass for the original.
            auto pending = platform::PendingFile::create(original);
            QRO_TRY(pending);
            QRO_TRY(platform::copy_file_replacing(realmlist, pending->path()));
            QRO_TRY(pending->commit());
        }
    }
    const std::string realmlist_text =
        fmt::format("set realmlist 127.0.0.1:{}\r\nset patchlist 127.0.0.1\r\n", LOGIN_SERVER_PORT);
    QRO_TRY(platform::write_file_replacing(realmlist, realmlist_text), "realmlist.wtf");

    QRO_TRY(platform::create_folders(wtf));

    std::vector<std::string> lines = util::split_lines(*old_text);
    const Resolution resolution = choose_resolution(old_resolution(lines), screen, windowed);

    std::array<bool, MANAGED_CONFIG_KEYS.size()> seen{};
    for (auto& line : lines) {
        auto key = set_key(line);
        if (!key) continue;
        auto it = std::find(MANAGED_CONFIG_KEYS.begin(), MANAGED_CONFIG_KEYS.end(), *key);
        if (it == MANAGED_CONFIG_KEYS.end()) continue;
        seen[static_cast<std::size_t>(it - MANAGED_CONFIG_KEYS.begin())] = true;
        line = managed_line(*it, windowed, resolution);
    }
    for (std::size_t i = 0; i < MANAGED_CONFIG_KEYS.size(); ++i)
        if (!seen[i]) lines.push_back(managed_line(MANAGED_CONFIG_KEYS[i], windowed, resolution));

    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    QRO_TRY(platform::write_file_replacing(config, text), "Config.wtf");
    return {};
}

Result<platform::Child> spawn_game_client(const fs::path& client_folder) {
    platform::SpawnRequest launch;
    launch.program = client_folder / "WoW.exe";
    launch.working_dir = client_folder;
    // A launcher that closes or crashes must not end the game before it has
    // written Config.wtf, the AddOns' saved variables and the macros.
    launch.at_launcher_end = platform::LauncherEnd::LeavesIt;
    auto child = platform::spawn(launch);
    QRO_TRY(child, "WoW.exe");
    return child;
}

}  // namespace qro::client
