#include "server/end_reason.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "server/config_generator.h"
#include "server/server_common.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::server {
namespace {

// A reason is one of the last lines; a log of any size costs this much at most.
constexpr std::uint64_t kTailBytes = 16 * 1024;
constexpr std::size_t kShownCharacters = 300;
// A generated configuration is a few hundred lines.
constexpr std::uint64_t kConfMaxBytes = 4 * 1024 * 1024;

bool says_something(std::string_view line) {
    return std::ranges::any_of(
        line, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The file's last bytes, from the first whole character on.
std::optional<std::string> read_tail(const fs::path& file) {
    auto opened = platform::ReadOnlyFile::open(file);
    if (!opened) return std::nullopt;
    const std::uint64_t count = std::min(opened->size(), kTailBytes);
    const std::uint64_t offset = opened->size() - count;
    std::string tail(static_cast<std::size_t>(count), '\0');
    std::size_t filled = 0;
    while (filled < tail.size()) {
        auto got = opened->read_at(offset + filled, tail.data() + filled, tail.size() - filled);
        if (!got || *got == 0) break;  // a file that shrank since it was opened ends here
        filled += *got;
    }
    tail.resize(filled);
    if (offset > 0) {
        const auto first =
            std::ranges::find_if(tail, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        tail.erase(tail.begin(), first);
    }
    return tail;
}

}  // namespace

std::optional<std::string> reason_line(std::string_view utf8_line) {
    // A carriage return inside the line would let it run over another.
    const std::string whole = util::on_one_line(utf8_line);
    const std::string_view line = util::trim(whole);
    if (!says_something(line)) return std::nullopt;
    const std::string_view shown = util::first_characters(line, kShownCharacters);
    return shown.size() < line.size() ? fmt::format("{}…", shown) : std::string(shown);
}

std::optional<std::string> last_meaningful_line(const fs::path& file) {
    const auto tail = read_tail(file);
    if (!tail) return std::nullopt;
    std::string_view rest = *tail;
    while (!rest.empty()) {
        const auto cut = rest.rfind('\n');
        const std::string_view raw = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        if (auto line = reason_line(platform::console_text_to_utf8(raw))) return line;
    }
    return std::nullopt;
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
    return fmt::format("Logs/server/{}", paths::to_forward_slashes(name));
}

namespace {

// The server's own log when its configuration names one, else `fallback`.
EndReason own_log_or(const fs::path& root, std::string_view conf_name, std::string_view fallback) {
    const auto own = own_log_name(root, conf_name);
    if (!own) return {std::string(fallback), std::nullopt};
    return {shown_log_path(*own), last_meaningful_line(server_logs_dir(root) / *own)};
}

}  // namespace

EndReason login_server_end_reason(const fs::path& root) {
    const fs::path errors = "realmd.stderr.log";
    if (auto line = last_meaningful_line(server_logs_dir(root) / errors))
        return {shown_log_path(errors), std::move(line)};
    return own_log_or(root, "realmd", shown_log_path("realmd.stdout.log"));
}

EndReason world_server_end_reason(const fs::path& root, std::optional<std::string> last_error_line) {
    const std::string console = shown_log_path("mangosd.console.log");
    if (last_error_line) return {console, std::move(last_error_line)};
    return own_log_or(root, "mangosd", console);
}

std::string end_message(std::string_view what, const EndReason& reason) {
    if (!reason.line) return fmt::format("{}, voir {}", what, reason.file);
    return fmt::format("{}, voir {} : {}", what, reason.file, *reason.line);
}

}  // namespace qro::server
