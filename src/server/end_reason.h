#pragma once
// Why a server ended before it answered: the servers print their banner on
// standard output and their reason on standard error and in their own log, so
// the failure names the file that holds the reason and carries its last line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qro::server {

// A line of a server's output as a reason shows it: white space removed from
// its ends, cut to 300 characters; none when it says nothing (holds no ASCII
// letter or digit: blank, or a row of dashes or stars).
std::optional<std::string> reason_line(std::string_view utf8_line);

// The last line of the file that says something, as `reason_line` shows it,
// read in the console's code page when it is not UTF-8. Only the file's last
// 16 KiB (at most its size when opened) are read; a missing file, anything but
// a regular file, or a file without such a line gives none.
std::optional<std::string> last_meaningful_line(const std::filesystem::path& file);

// The log a server writes itself: the "LogFile" of its configuration
// Server/Config/<conf_name>.conf, under Logs/server where that configuration
// puts its logs, as a path relative to Logs/server; none when the file or the
// key is missing, empty, or names a place outside that folder.
std::optional<std::filesystem::path> own_log_name(const std::filesystem::path& root, std::string_view conf_name);

// A file of Logs/server as the messages name it: "Logs/server/{name}".
std::string shown_log_path(const std::filesystem::path& name);

// Where the reason is told (as `shown_log_path` gives it) and its last line.
struct EndReason {
    std::string file;
    std::optional<std::string> line;
};

// The login server's: its standard error when it holds a meaningful line, else
// its own log (with its last line when it has one), else its standard output.
EndReason login_server_end_reason(const std::filesystem::path& root);

// The world server's, given the last meaningful line its readers took from its
// standard error (copied to mangosd.console.log): that line, else its own log
// (with its last line when it has one), else mangosd.console.log.
EndReason world_server_end_reason(const std::filesystem::path& root, std::optional<std::string> last_error_line);

// "{what}, voir {file}", followed by " : {line}" when there is one.
std::string end_message(std::string_view what, const EndReason& reason);

}  // namespace qro::server
