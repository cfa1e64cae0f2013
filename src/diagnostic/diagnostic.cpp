/*
 * Builds the diagnostic zip from logs, server configuration files, crash files and a status
 * report, in UserData. export_diagnostic collects the installation's password forms once. It adds
 * each source through add_diagnostic_entry, which copies raw bytes, streams a log through
 * ConnectionTextMask, or masks a configuration line by line through masked_text. The archive is
 * written to a pending file and committed only after the zip is finished, so an early error return
 * never leaves a file with the diagnostic's name.
 */
#include "diagnostic/diagnostic.h"

#include <fmt/format.h>
#include <algorithm>
#include <vector>

#include "client/extraction.h"
#include "credentials/credentials.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/connection_text.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"
#include "util/time.h"

namespace fs = std::filesystem;

namespace qro::diagnostic {
namespace {

// The most crash files the archive takes.
constexpr std::size_t kCrashFiles = 6;

// The installation's passwords as a copied file may hold them: as the launcher
// writes them (UTF-8) and as a server prints them (its console's code page).
std::vector<std::string> password_forms(const fs::path& root) {
    std::vector<std::string> forms;
    for (const auto& password : credentials::installation_passwords(paths::resolve_credentials_path(root))) {
        forms.push_back(password);
        // An ASCII password has the same console form, so it is listed once.
        if (auto console = platform::utf8_to_console_text(password); console != password) forms.push_back(console);
    }
    return forms;
}

// Configuration text with every connection line and the installation's
// passwords masked; empty when the file cannot be read. Lines are masked byte
// for byte and kept as they are: the paths in a generated file are in the
// servers' code page, not always UTF-8.
std::string masked_text(const fs::path& file, const std::vector<std::string>& passwords) {
    auto read = util::read_whole_file(file);
    // An unreadable file gives empty text, yet its entry has already been started, so the archive
    // holds it empty.
    if (!read) return {};
    const std::string& text = *read;
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // Lines split on LF, and a CR just before the LF is dropped. Output lines are joined by LF
    // with none after the last, so "a\r\nb\n" gives "a\nb".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string::npos;
        if (!has_feed) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
        if (!first) out += '\n';
        // Database lines are masked first, then any connection passwords or installation passwords
        // that remain.
        out += util::mask_connection_passwords(mask_database_line(line), passwords);
        first = false;
        start = end + 1;
    }
    return out;
}

// A log streamed with its connection texts masked: the launcher's log is never
// rotated, and the servers' own logs hold every connection text they print.
Result<void> write_masked_log(util::ZipWriter& zip, const fs::path& file, const std::vector<std::string>& passwords) {
    auto in = platform::ReadOnlyFile::open(file);
    QRO_TRY(in);
    util::ConnectionTextMask mask(passwords);
    // The log is read 1 MiB at a time, so a large log is never held whole.
    std::vector<char> buffer(1u << 20);
    while (true) {
        auto n = in->read(buffer.data(), buffer.size());
        QRO_TRY(n);
        // A zero-byte read is the end: the mask's final text is written and the entry is done.
        if (*n == 0) return zip.write(mask.finish());
        QRO_TRY(zip.write(mask.pass(std::string_view(buffer.data(), *n))));
    }
}

// The six most recently modified crash files, newest first.
std::vector<fs::path> newest_crash_files(const fs::path& folder) {
    struct Crash {
        fs::path path;
        std::optional<fs::file_time_type> time;
    };
    std::vector<Crash> crashes;
    // A folder that cannot be read gives no crash files.
    for (fs::path& entry : platform::read_folder(folder).value_or(std::vector<fs::path>{})) {
        std::error_code e;
        // Anything that is not a regular file is skipped.
        if (!fs::is_regular_file(entry, e)) continue;
        auto time = fs::last_write_time(entry, e);
        crashes.push_back({std::move(entry), e ? std::nullopt : std::optional(time)});
    }
    // An unreadable time counts as older than every other.
    std::stable_sort(crashes.begin(), crashes.end(), [](const Crash& a, const Crash& b) { return a.time < b.time; });
    std::vector<fs::path> newest;
    // Walking from the back gives newest first and stops at kCrashFiles.
    for (auto c = crashes.rbegin(); c != crashes.rend() && newest.size() < kCrashFiles; ++c) newest.push_back(c->path);
    return newest;
}

// JSON array text such as ["a.dll", "b.exe"], each item made valid UTF-8 first.
std::string list_text(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += util::Json(util::utf8_lossy(items[i])).dump();
    }
    return out + "]";
}

std::string status_report(const fs::path& root, const std::optional<VerificationReport>& report) {
    std::string text;
    auto line = [&](const std::string& l) { text += l + '\n'; };
    line(fmt::format("date : {}", util::format_local_timestamp()));
    line(fmt::format("racine : {}", platform::path_text(root)));
    for (const auto& c : paths::list_install_components(root))
        line(fmt::format("{} : {}", c.label, c.present ? "présent" : "ABSENT"));
    for (const auto& set : client::check_client_data(root))
        line(fmt::format("données {} : {}", set.name, set.present ? "OK" : "manquantes"));
    // The verification lines appear only when a report is given.
    if (report) {
        line(fmt::format("manifeste : {}", report->manifest_present ? "true" : "false"));
        line(fmt::format("fichiers vérifiés : {}", report->files_checked));
        line(fmt::format("manquants : {}", list_text(report->missing_files)));
        line(fmt::format("altérés : {}", list_text(report->altered_files)));
    }
    return text;
}

}  // namespace

std::string mask_database_line(std::string_view line) {
    // Both a case-sensitive "Database" and a ';' are needed; any other line is returned unchanged.
    if (line.find("Database") == std::string_view::npos || line.find(';') == std::string_view::npos)
        return std::string(line);
    // The key is the trimmed text before '=', or the whole line when it has no '='.
    // WorldDatabaseInfo = "a;b" gives WorldDatabaseInfo = "<masqué>".
    const std::string_view key = util::trim(line.substr(0, line.find('=')));
    return fmt::format("{} = \"<masqué>\"", key);
}

Result<void> add_diagnostic_entry(util::ZipWriter& zip, std::string_view name, const util::ZipEntryOptions& options,
                                  const fs::path& source, EntryForm form, const std::vector<std::string>& passwords) {
    // A missing source is a success that adds no entry.
    if (!util::is_regular(source)) return {};
    if (auto r = zip.start_entry(name, options); !r) return r;
    switch (form) {
    case EntryForm::Raw: return zip.write_file(source);
    case EntryForm::Log: return write_masked_log(zip, source, passwords);
    case EntryForm::Configuration: return zip.write(masked_text(source, passwords));
    }
    // Only reached with a value outside the three forms.
    return {};
}

Result<fs::path> export_diagnostic(const fs::path& root, const std::optional<VerificationReport>& report) {
    const fs::path user_data = root / "UserData";
    // UserData is created if absent, before the pending file is made inside it.
    QRO_TRY(platform::create_folders(user_data));
    const fs::path archive =
        user_data / fmt::format("diagnostic-{}.zip", util::format_file_stamp(util::get_local_datetime()));
    // Written under a name of its own and renamed once complete: an archive cut
    // short never carries a diagnostic's name.
    auto pending = platform::PendingFile::create(archive);
    QRO_TRY(pending);
    // The zip writes to the pending file's own path, not the final name.
    auto zip = util::ZipWriter::create(pending->path());
    QRO_TRY(zip);

    const util::ZipEntryOptions options{};
    const fs::path logs = root / "Logs";
    const fs::path server_logs = logs / "server";
    const fs::path config = paths::resolve_config_dir(root);
    struct Source {
        const char* entry;
        fs::path file;
        EntryForm form;
    };
    const Source before_crashes[] = {
        {"launcher.log", logs / "launcher.log", EntryForm::Log},
        {"mariadb-error.log", logs / "mariadb-error.log", EntryForm::Log},
        {"mangosd.console.log", server_logs / "mangosd.console.log", EntryForm::Log},
        {"Server.log", server_logs / "Server.log", EntryForm::Log},
        {"DBErrors.log", server_logs / "DBErrors.log", EntryForm::Log},
        {"realmd.stdout.log", server_logs / "realmd.stdout.log", EntryForm::Log},
        {"Realmd.log", server_logs / "Realmd.log", EntryForm::Log},
        {"mangosd.conf", config / "mangosd.conf", EntryForm::Configuration},
        {"realmd.conf", config / "realmd.conf", EntryForm::Configuration},
        {"aiplayerbot.conf", config / "aiplayerbot.conf", EntryForm::Configuration},
    };
    // Passwords are read once for all masked entries.
    const auto passwords = password_forms(root);
    for (const auto& s : before_crashes)
        QRO_TRY(add_diagnostic_entry(*zip, s.entry, options, s.file, s.form, passwords));
    for (const auto& crash : newest_crash_files(paths::resolve_mangos_dir(root) / "Crashes")) {
        const std::string name = "Crashes/" + platform::path_text(crash.filename());
        // Crash files go in raw under Crashes/, with no password masking.
        QRO_TRY(add_diagnostic_entry(*zip, name, options, crash, EntryForm::Raw));
    }
    QRO_TRY(
        add_diagnostic_entry(*zip, "ahbot.conf", options, config / "ahbot.conf", EntryForm::Configuration, passwords));
    // The status report is the last entry.
    QRO_TRY(zip->start_entry("etat.txt", options));
    QRO_TRY(zip->write(status_report(root, report)));
    // The zip is finished before the rename, so the committed file is complete.
    QRO_TRY(zip->finish());
    QRO_TRY(pending->commit());
    // The final archive name is returned, not the pending one.
    return archive;
}

}  // namespace qro::diagnostic
