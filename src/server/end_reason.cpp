#include "server/end_reason.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "server/config_generator.h"
#include "server/server_common.h"
#include "util/connection_text.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::server {
namespace {

// A reason is one of the last lines; a log of any size costs this much at most.
constexpr std::uint64_t kTailBytes = 16 * 1024;
// Enough for a database version error and the advice after it.
constexpr std::size_t kLastLines = 16;
// The line that names the data folder twice stays whole for any folder within
// the Windows path limit (260), and still fits the log's line with what leads
// it; past it, its start and its end are kept.
constexpr std::size_t kShownCharacters = 800;
// A generated configuration is a few hundred lines.
constexpr std::uint64_t kConfMaxBytes = 4 * 1024 * 1024;

// What the real servers print after a database version error: what to do, not what went wrong.
constexpr std::string_view kAdvice[] = {
    "You must apply all updates after [A] to [B] to use mangos with this database.",
    "These updates are included in the sql/updates folder.",
    "Please read the included [README] in sql/updates for instructions on updating.",
    "MaNGOS cannot find the version info needed to check that the db is up to date.",
    "Post this error to your database provider forum or find a solution there.",
    "These updates are included in the [sql/PlayerBot] folder.",
    "Please read the [doc/README.Playerbot] file for instructions on updating.",
};

bool is_advice(std::string_view line) {
    if (std::ranges::find(kAdvice, line) != std::end(kAdvice)) return true;
    return line.starts_with("Reinstall your [") &&
           line.ends_with("] database with the included sql file in the sql folder.");
}

// "The table `realmd_db_version` in your [REALMD] database indicates that this
// database is out of date!", "… is missing its version info.", "… is missing or corrupt."
bool starts_version_error(std::string_view line) {
    return line.starts_with("The table `") && line.find("] database ") != std::string_view::npos;
}

// The lines under it that say which version is there and which is needed.
bool details_version_error(std::string_view line) {
    constexpr std::string_view kRevision = "This revision of mangos requires";
    return line.starts_with("[A] ") || line.starts_with("[B] ") || line.starts_with('`') ||
           (line.size() >= kRevision.size() &&
            util::equals_ignoring_ascii_case(line.substr(0, kRevision.size()), kRevision));
}

// "Cannot connect to database", "Cannot connect to world database …": the
// cause is on the line before.
bool ends_connection_error(std::string_view line) { return line.starts_with("Cannot connect to "); }
bool is_connection_cause(std::string_view line) { return line.starts_with("Could not connect to MySQL database at "); }

bool starts_dbc_list(std::string_view line) {
    return line.starts_with("Some required *.dbc files (") && line.ends_with(") not found or not compatible:");
}
// A line of the list names one file, bare ("…/Map.dbc") or with what is wrong
// with it ("…/Spell.dbc (exist, but have 216 fields instead 218) Wrong client
// version DBC file?").
bool is_dbc_entry(std::string_view line) {
    for (auto at = line.find(".dbc"); at != std::string_view::npos; at = line.find(".dbc", at + 1))
        if (at + 4 == line.size() || line[at + 4] == ' ') return true;
    return false;
}

bool says_something(std::string_view line) {
    return std::ranges::any_of(
        line, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The servers' own logs start each line with its date and time, and "ERROR:" after them for an error.
constexpr std::string_view kStamp = "0000-00-00 00:00:00 ";
constexpr std::string_view kErrorMark = "ERROR:";

bool has_log_stamp(std::string_view line) {
    if (line.size() < kStamp.size()) return false;
    for (std::size_t i = 0; i < kStamp.size(); ++i)
        if (kStamp[i] == '0' ? !is_digit(line[i]) : line[i] != kStamp[i]) return false;
    return true;
}

std::string_view without_log_stamp(std::string_view line) {
    if (!has_log_stamp(line)) return line;
    line.remove_prefix(kStamp.size());
    if (line.starts_with(kErrorMark)) line.remove_prefix(kErrorMark.size());
    return line;
}

// What a line of a server's own log tells: an error, what the server is doing
// (a stamp without "ERROR:"), or more of the line above it (no stamp: a message
// of several lines, or a file without stamps).
enum class LogEntry { Error, Progress, Continued };
LogEntry log_entry(std::string_view line) {
    line = util::trim_start(line);
    if (!has_log_stamp(line)) return LogEntry::Continued;
    return line.substr(kStamp.size()).starts_with(kErrorMark) ? LogEntry::Error : LogEntry::Progress;
}

// Its start and its end, with "…" between, when it is longer than the bound.
std::string shown(std::string_view text) {
    if (util::first_characters(text, kShownCharacters).size() == text.size()) return std::string(text);
    return fmt::format("{}…{}", util::first_characters(text, kShownCharacters / 2),
                       util::last_characters(text, kShownCharacters / 2 - 1));
}

// The whole lines among the file's last bytes: a piece of a line is never
// quoted, for its connection text may have lost what names it.
std::optional<std::string> read_tail(const fs::path& file) {
    auto opened = platform::ReadOnlyFile::open(file);
    if (!opened) return std::nullopt;
    const std::uint64_t count = std::min(opened->size(), kTailBytes);
    // With the byte before them, which tells whether they start a line.
    const std::uint64_t offset = opened->size() - count - (opened->size() > count ? 1 : 0);
    std::string tail(static_cast<std::size_t>(opened->size() - offset), '\0');
    std::size_t filled = 0;
    while (filled < tail.size()) {
        auto got = opened->read_at(offset + filled, tail.data() + filled, tail.size() - filled);
        if (!got || *got == 0) break;  // a file that shrank since it was opened ends here
        filled += *got;
    }
    tail.resize(filled);
    if (offset > 0) {
        const auto first_line_end = tail.find('\n');
        tail.erase(0, first_line_end == std::string::npos ? tail.size() : first_line_end + 1);
    }
    return tail;
}

}  // namespace

std::optional<std::string> reason_line(std::string_view utf8_line) {
    // A carriage return inside the line would let it run over another.
    const std::string whole = util::on_one_line(util::mask_connection_passwords(utf8_line));
    const std::string_view line = util::trim(without_log_stamp(util::trim(whole)));
    if (!says_something(line)) return std::nullopt;
    return shown(line);
}

void LastLines::add(std::string_view utf8_line) {
    auto line = reason_line(utf8_line);
    if (!line) return;
    if (starts_dbc_list(*line)) {
        dbc_list_ = *line;
        dbc_list_has_path_ = false;
    } else if (dbc_list_ && is_dbc_entry(*line)) {
        if (!dbc_list_has_path_) *dbc_list_ += " " + *line;
        dbc_list_has_path_ = true;
    } else if (!is_advice(*line)) {
        dbc_list_.reset();
    }
    lines_.push_back(std::move(*line));
    if (lines_.size() > kLastLines) lines_.pop_front();
}

std::optional<std::string> LastLines::reason() const {
    std::vector<std::string_view> told;
    for (const auto& line : lines_)
        if (!is_advice(line)) told.push_back(line);
    if (told.empty()) return std::nullopt;
    if (dbc_list_) return shown(*dbc_list_);
    if (told.size() >= 2 && ends_connection_error(told.back()) && is_connection_cause(told[told.size() - 2]))
        return shown(fmt::format("{} {}", told[told.size() - 2], told.back()));
    std::size_t first = told.size() - 1;
    while (first > 0 && details_version_error(told[first])) --first;
    // Details without the line they detail: the last line alone.
    if (!starts_version_error(told[first])) first = told.size() - 1;
    std::string reason(told[first]);
    for (std::size_t i = first + 1; i < told.size(); ++i) reason += fmt::format(" {}", told[i]);
    return shown(reason);
}

std::optional<std::string> reason_at_end(const fs::path& file, const std::vector<std::string>& passwords) {
    const auto tail = read_tail(file);
    if (!tail) return std::nullopt;
    LastLines last;
    // What a server says it is doing ("Login Database total connections: 2")
    // is never why it ended, nor the lines that continue it.
    bool progress = false;
    std::string_view rest = *tail;
    while (!rest.empty()) {
        const auto cut = rest.find('\n');
        const std::string line = platform::console_text_to_utf8(rest.substr(0, cut));
        if (const LogEntry entry = log_entry(line); entry != LogEntry::Continued)
            progress = entry == LogEntry::Progress;
        if (!progress) last.add(util::mask_connection_passwords(line, passwords));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return last.reason();
}

std::optional<fs::path> own_log_name(const fs::path& root, std::string_view conf_name) {
    const fs::path conf = paths::resolve_config_dir(root) / fmt::format("{}.conf", conf_name);
    auto text = util::read_whole_file(conf, kConfMaxBytes);
    if (!text) return std::nullopt;
    const auto name = conf_value(util::split_lines(*text), "LogFile");
    if (!name || name->empty()) return std::nullopt;
    return util::path_inside(platform::utf8_path(*name));
}

std::string shown_log_path(const fs::path& name) {
    return platform::shown_path_text(fmt::format("Logs/server/{}", paths::to_forward_slashes(name)));
}

namespace {

std::vector<std::string> own_passwords(const fs::path& root) {
    return credentials::installation_passwords(paths::resolve_credentials_path(root));
}

// The server's own log when its configuration names one, else `fallback`.
EndReason own_log_or(const fs::path& root, std::string_view conf_name, std::string_view fallback) {
    const auto own = own_log_name(root, conf_name);
    if (!own) return {std::string(fallback), std::nullopt};
    return {shown_log_path(*own), reason_at_end(server_logs_dir(root) / *own, own_passwords(root))};
}

}  // namespace

EndReason login_server_end_reason(const fs::path& root) {
    const fs::path errors = "realmd.stderr.log";
    if (auto reason = reason_at_end(server_logs_dir(root) / errors, own_passwords(root)))
        return {shown_log_path(errors), std::move(reason)};
    return own_log_or(root, "realmd", shown_log_path("realmd.stdout.log"));
}

EndReason world_server_end_reason(const fs::path& root, std::optional<std::string> error_reason) {
    const std::string console = shown_log_path("mangosd.console.log");
    if (error_reason) return {console, std::move(error_reason)};
    return own_log_or(root, "mangosd", console);
}

std::string end_message(std::string_view what, const EndReason& reason) {
    if (!reason.line) return fmt::format("{}, voir {}", what, reason.file);
    return fmt::format("{}, voir {} : {}", what, reason.file, *reason.line);
}

}  // namespace qro::server
