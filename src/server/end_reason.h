#pragma once
// Why a server ended before it answered: the servers print their banner on
// standard output and their reason on standard error and in their own log, so
// the failure names the file that holds the reason and quotes it.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qro::server {

// A line of a server's output as a reason quotes it: its connection texts
// masked, on one line, without the date (and "ERROR:") that the servers' own
// logs put first, white space removed from its ends and its middle cut past
// 800 characters; none when it says nothing (holds no ASCII letter or digit:
// blank, or a row of dashes or stars).
std::optional<std::string> reason_line(std::string_view utf8_line);

// The last lines of a server's output that say something, as `reason_line`
// quotes them, and the reason they tell: the last one that is not one of the
// real servers' advice lines ("Please read the included [README] …"). A
// database version error spreads over lines: it is quoted from its first
// ("The table `…` in your [REALMD] database …") with the lines of detail under
// it ("[A] You have: …", "[B] You need: …"), joined with spaces. So is a failed
// database connection, its cause ("Could not connect to MySQL database at …")
// before its last line ("Cannot connect to database"), and a list of missing
// or unreadable client-data files, its header ("Some required *.dbc files (N
// from M) not found or not compatible:") with its first file, however long the
// list and whatever form its lines take (a bare path, or a path and what is
// wrong with the file).
class LastLines {
public:
    void add(std::string_view utf8_line);
    std::optional<std::string> reason() const;

private:
    std::deque<std::string> lines_;
    // The list of missing files running to the last line: its header, then
    // its first path once read.
    std::optional<std::string> dbc_list_;
    bool dbc_list_has_path_ = false;
};

// The reason told at the end of the file, as `LastLines` finds it, its lines
// read in the console's code page where they are not UTF-8 and `passwords`
// masked wherever they appear. In a server's own log, a line stamped without
// "ERROR:" says what the server is doing, never why it ended: it is left out,
// with the lines without a stamp that continue it. Only the file's last 16 KiB (at most its size
// when opened) are read, and of them only whole lines: a line that starts
// further back is not quoted. A missing file, anything but a regular file, or
// a file without a line that says something gives none.
std::optional<std::string> reason_at_end(const std::filesystem::path& file,
                                         const std::vector<std::string>& passwords = {});

// The log a server writes itself: the "LogFile" of its configuration
// Server/Config/<conf_name>.conf, under Logs/server where that configuration
// puts its logs, as a path relative to Logs/server; none when the file or the
// key is missing, empty, or names a place outside that folder.
std::optional<std::filesystem::path> own_log_name(const std::filesystem::path& root, std::string_view conf_name);

// A file of Logs/server as the messages name it: "Logs/server/{name}", with the
// system's separator (platform::shown_path_text).
std::string shown_log_path(const std::filesystem::path& name);

// Where the reason is told (as `shown_log_path` gives it) and the reason.
struct EndReason {
    std::string file;
    std::optional<std::string> line;
};

// The login server's: its standard error when it tells a reason, else its own
// log (with its reason when it tells one), else its standard output. Both read
// the installation's passwords to mask them.
EndReason login_server_end_reason(const std::filesystem::path& root);

// The world server's, given the reason its readers took from its standard
// error (copied to mangosd.console.log): that reason, else its own log (with
// its reason when it tells one), else mangosd.console.log.
EndReason world_server_end_reason(const std::filesystem::path& root, std::optional<std::string> error_reason);

// "{what}, voir {file}", followed by " : {line}" when there is one.
std::string end_message(std::string_view what, const EndReason& reason);

}  // namespace qro::server
