#pragma once
// The orchestrator's log: each line goes to the ring of the shared status and
// to Logs/launcher.log. Only the orchestrator thread writes it; other threads
// send their lines on the output line channel.
// `launcher.log` is written in binary mode (line feeds only on every system) and
// never rotated.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/status.h"
#include "shared/channel.h"
#include "util/time.h"

namespace qro::orchestrator {

// The launcher log file, absent when it could not be opened.
using LogFile = std::optional<std::ofstream>;

// Opens root/Logs/launcher.log for appending, creating the folder and file as
// needed. Any failure gives no file, silently: the log then lives in memory only.
LogFile open_log_file(const std::filesystem::path& root);

// Longer texts are cut there, with "…" after the last character kept.
inline constexpr std::size_t kLogMaxLineChars = 1000;

// "HH:MM:SS text", on one line whatever the text holds: every line break in it
// (CR, LF, VT, FF, NEL, U+2028, U+2029) becomes a space.
std::string format_log_line(const util::LocalDateTime& time, std::string_view text);

// Appends one line stamped with the local time now.
void log_str(LogFile& file, const DirectStatus& status, std::string_view text);
void log_string(LogFile& file, const DirectStatus& status, std::string text);

// One line appended to root/Logs/launcher.log from outside the orchestrator
// thread, when that thread no longer answers: both append whole lines.
void append_log_line(const std::filesystem::path& root, std::string_view text);

// Moves the lines waiting on the channel when it begins into the log, in
// arrival order: a sender writing on meanwhile never holds it; then "… N lignes perdues" when lines were dropped
// past the channel's bound.
void drain_output_lines(LogFile& file, const DirectStatus& status, shared::LineReceiver& lines);

// Reports a failed step: logs "ERREUR step : error", then sets phase InError
// with that text as message and last error, and progress 0. Stops nothing.
void fail_step(LogFile& file, OwnedStatus& status, std::string_view step, std::string_view error);

}  // namespace qro::orchestrator
