/*
 * Writes the orchestrator's log lines. Each line is stamped with the local time, flattened onto
 * one line and cut to a fixed length, then appended to Logs/launcher.log when that file is open
 * and pushed onto the shared status's ring. Past kLogMaxLines the ring drops its oldest lines and
 * counts them. Lines from other threads arrive on the line channel and are drained here, while
 * append_log_line opens its own file for writes made from outside the orchestrator thread.
 */
#include "orchestrator/log.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/files.h"
#include "util/text.h"

namespace qro::orchestrator {

LogFile open_log_file(const std::filesystem::path& root) {
    const auto folder = root / "Logs";
    // A folder that cannot be created gives no file, just like a file that cannot be opened.
    if (!platform::create_folders(folder)) return std::nullopt;
    // Binary: the file holds line feeds only, on every system.
    std::ofstream out(folder / "launcher.log", std::ios::binary | std::ios::app);
    if (!out.is_open()) return std::nullopt;
    return LogFile(std::move(out));
}

namespace {

// The text on one line, cut at the fixed length.
std::string single_line(std::string_view text) {
    // kept is a prefix of text, so a shorter size means the rest was cut: a 1200-character text
    // keeps 1000 characters plus "…".
    const std::string_view kept = util::first_characters(text, kLogMaxLineChars);
    std::string line = util::on_one_line(kept);
    if (kept.size() < text.size()) line += "…";
    return line;
}

}  // namespace

std::string format_log_line(const util::LocalDateTime& time, std::string_view text) {
    return fmt::format("{:02}:{:02}:{:02} {}", time.hour, time.minute, time.second, single_line(text));
}

void log_str(LogFile& file, const DirectStatus& status, std::string_view text) {
    std::string line = format_log_line(util::get_local_datetime(), text);
    if (file) {
        // A failed write costs only this line in the file; the next one tries again.
        file->clear();
        *file << line << '\n';
        file->flush();
    }
    status.with_lock([&](DirectFields& s) {
        s.log.push_back(std::move(line));
        // log_dropped counts every line pushed out of the ring.
        while (s.log.size() > kLogMaxLines) {
            s.log.pop_front();
            ++s.log_dropped;
        }
    });
}

void log_string(LogFile& file, const DirectStatus& status, std::string text) { log_str(file, status, text); }

void append_log_line(const std::filesystem::path& root, std::string_view text) {
    // Opens and closes the file on each call, sharing no stream with the orchestrator's own.
    LogFile file = open_log_file(root);
    if (!file) return;
    *file << format_log_line(util::get_local_datetime(), text) << '\n';
    file->flush();
}

void drain_output_lines(LogFile& file, const DirectStatus& status, shared::LineReceiver& lines) {
    for (std::string& line : lines.take_waiting()) log_string(file, status, std::move(line));
    // The count of dropped lines comes after the waiting ones: 3 dropped gives "… 3 lignes
    // perdues".
    if (const std::size_t lost = lines.take_dropped())
        log_string(file, status, "… " + util::count_of(lost, "ligne perdue", "lignes perdues"));
}

void fail_step(LogFile& file, OwnedStatus& status, std::string_view step, std::string_view error) {
    // The text without "ERREUR" becomes the status message.
    std::string text = fmt::format("{} : {}", step, error);
    log_str(file, status.shared(), fmt::format("ERREUR {}", text));
    fail_status(status, text);
}

}  // namespace qro::orchestrator
