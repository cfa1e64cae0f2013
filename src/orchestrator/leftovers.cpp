/*
 * Records the process ids of the servers and tools this launcher spawns as small note files under
 * UserData/.en-service, and at a later start uses those notes to find and end what an earlier run
 * left running. A server note holds a decimal pid; a tool note is named after its pid and holds
 * the absolute path of its program. stop_leftover_servers reads every note and keeps only those
 * whose pid still runs the expected program file, removing the rest. It then ends the tools, then
 * the world server, the login server and MariaDB, each waited for within limits taken from
 * o.limits. Every public entry point asserts it runs on the orchestrator thread, and write or
 * remove failures are ignored.
 */
#include "orchestrator/leftovers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "platform/utf8.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {
namespace {

using Clock = std::chrono::steady_clock;

// Size limits passed to util::read_whole_file: a server note holds only a pid, while a tool note
// holds a whole program path.
constexpr std::uint64_t kNoteLimit = 64;
constexpr std::uint64_t kToolNoteLimit = 4096;

fs::path notes_dir(const fs::path& root) { return root / "UserData" / ".en-service"; }

// One name serves both the note and the program: World gives mangosd.pid and mangosd.exe.
const char* program_name(ServerKind kind) {
    switch (kind) {
    case ServerKind::Database: return "mariadbd";
    case ServerKind::Login: return "realmd";
    case ServerKind::World: return "mangosd";
    }
    return "";
}

fs::path note_file(const fs::path& root, ServerKind kind) {
    return notes_dir(root) / fmt::format("{}.pid", program_name(kind));
}

// MariaDB's program lives in its own bin folder; the login and world programs live in the resolved
// mangos folder.
fs::path program_file(const fs::path& root, ServerKind kind) {
    if (kind == ServerKind::Database) return database::mariadb_bin_dir(root) / "mariadbd.exe";
    return paths::resolve_mangos_dir(root) / fmt::format("{}.exe", program_name(kind));
}

// Decimal digits, white space around.
std::optional<std::int64_t> read_note(const fs::path& file) {
    auto text = util::read_whole_file(file, kNoteLimit);
    if (!text) return std::nullopt;
    const std::string_view digits = util::trim(*text);
    std::int64_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Rejects empty text, overflow, trailing non-digits and ids of zero or below: "12 34" fails
    // because from_chars stops at the space, and "-3" parses but fails the sign test.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

struct Leftover {
    std::int64_t pid;
    fs::path program;
};

std::optional<Leftover> find_leftover(const Orchestrator& o, ServerKind kind) {
    const fs::path note = note_file(o.root, kind);
    std::error_code ec;
    // Tests the note itself, not a link's target; an error reading its status counts as no note.
    if (!fs::exists(fs::symlink_status(note, ec))) return std::nullopt;
    const auto pid = read_note(note);
    const fs::path program = program_file(o.root, kind);
    // process_runs_image checks the program as well as the id, so an id reused by another program
    // is no leftover; an unreadable note also falls through and has its note removed.
    if (pid && platform::process_runs_image(*pid, program)) return Leftover{*pid, program};
    // Ended, or the id is another program's now.
    note_server_stopped(o, kind);
    return std::nullopt;
}

void announce(Orchestrator& o, std::string_view name, const Leftover& leftover) {
    log_line(o, fmt::format("exécution précédente du launcher interrompue : {} encore en service (pid {}), arrêt", name,
                            leftover.pid));
}

// Whether it ended within the limit.
bool wait_for_end(const Leftover& leftover, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
    // Returns true at once when the process has already ended; the sleep comes after the deadline
    // test, so the wait can overrun the limit by at most one poll.
    const auto deadline = Clock::now() + limit;
    while (platform::process_runs_image(leftover.pid, leftover.program)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

void stop_world_server(Orchestrator& o, const Leftover& world) {
    announce(o, "mangosd", world);
    // Its console was the launcher's: closed with it, it asked the server to shut down.
    const bool clean = wait_for_end(world, o.limits.world_stop, o.limits.leftover_end_poll);
    // On a timeout it is killed and waited for again with the same limit; the log line reports the
    // first wait's result.
    if (!clean) {
        (void)platform::kill_process_of_image(world.pid, world.program);  // the wait below tells
        (void)wait_for_end(world, o.limits.world_stop, o.limits.leftover_end_poll);
    }
    log_line(o, clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
    note_server_stopped(o, ServerKind::World);
}

// No request to end is tried: it is killed at once, then waited for up to the world stop limit.
void stop_login_server(Orchestrator& o, const Leftover& login) {
    announce(o, "realmd", login);
    (void)platform::kill_process_of_image(login.pid, login.program);  // the wait below tells
    (void)wait_for_end(login, o.limits.world_stop, o.limits.leftover_end_poll);
    log_line(o, "realmd arrêté");
    note_server_stopped(o, ServerKind::Login);
}

// "SHUTDOWN" as root when it answers; false when it does not (yet).
bool ask_by_sql(const std::optional<database::DbContext>& ctx) {
    // False when there is no context (the credentials failed), the server does not answer the
    // probe, or root cannot connect; the caller retries on each poll.
    if (!ctx || !database::probe_mariadb(*ctx)) return false;
    auto conn = database::connect_root(*ctx);
    if (!conn) return false;
    // The server may drop the connection while it executes this; that is no failure.
    (void)conn->query("SHUTDOWN");
    return true;
}

// Stopped by SQL; one still starting, or that takes no connection, through the
// system's request where there is one, else by SQL as soon as it answers. It
// is never killed: a failed stop keeps the note, and the next start tries again.
void stop_database(Orchestrator& o, const Leftover& mariadb) {
    announce(o, "MariaDB", mariadb);
    // One deadline covers loading the credentials, the request and the whole wait.
    const auto deadline = Clock::now() + o.limits.mariadb_stop;
    std::optional<database::DbContext> ctx;
    if (auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(o.root)))
        ctx.emplace(database_context(o, std::move(*credentials)));
    else log_line(o, fmt::format("MariaDB : {}", credentials.error()));
    // The system's request is tried only when the SQL request failed; asked stays false only when
    // both failed, and the SQL request is then retried after each poll, for a server that was
    // still starting.
    bool asked = ask_by_sql(ctx) || platform::ask_process_of_image_to_end(mariadb.pid, mariadb.program);
    // Until its end, not only its port's: the data folder stays locked until then.
    while (platform::process_runs_image(mariadb.pid, mariadb.program)) {
        // Returns before note_server_stopped, so the note stays and the next start tries again.
        if (Clock::now() >= deadline) {
            log_line(o, "MariaDB : mariadbd tourne toujours après le délai d'arrêt");
            return;
        }
        std::this_thread::sleep_for(o.limits.leftover_end_poll);
        if (!asked) asked = ask_by_sql(ctx);
    }
    log_line(o, "MariaDB arrêtée");
    note_server_stopped(o, ServerKind::Database);
}

constexpr std::string_view kToolNotePrefix = "outil-";
constexpr std::string_view kNoteSuffix = ".pid";

fs::path tool_note_file(const fs::path& root, std::int64_t pid) {
    return notes_dir(root) / fmt::format("{}{}{}", kToolNotePrefix, pid, kNoteSuffix);
}

// "outil-123.pid" gives 123; "outil-.pid", "outil-0.pid" and "outil-12a.pid" give nothing. The
// prefix ends in '-' and the suffix begins with '.', so they cannot overlap and the length passed
// to substr cannot go negative.
std::optional<std::int64_t> tool_note_pid(std::string_view name) {
    if (!name.starts_with(kToolNotePrefix) || !name.ends_with(kNoteSuffix)) return std::nullopt;
    const std::string_view digits =
        name.substr(kToolNotePrefix.size(), name.size() - kToolNotePrefix.size() - kNoteSuffix.size());
    std::int64_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The tools noted by an earlier run that still run their program, a program of
// this installation; the other notes go.
std::vector<Leftover> find_leftover_tools(const Orchestrator& o) {
    std::vector<Leftover> tools;
    // A missing or unreadable folder counts as empty, and the server notes are skipped because
    // their names fail tool_note_pid.
    for (const fs::path& note : platform::read_folder(notes_dir(o.root)).value_or(std::vector<fs::path>{})) {
        const auto pid = tool_note_pid(platform::path_text(note.filename()));
        if (!pid) continue;
        const auto text = util::read_whole_file(note, kToolNoteLimit);
        // An unreadable note gives an empty path, which fails the installation test below, so the
        // note is removed.
        const fs::path program = text ? platform::utf8_path(util::trim(*text)) : fs::path();
        const fs::path inside = program.lexically_relative(o.root);
        // lexically_relative starts with ".." for a program outside root, gives "." for root
        // itself, and is empty when the two cannot be related. With root C:/game,
        // C:/game/bin/x.exe gives bin/x.exe and is kept, while C:/other/x.exe gives ../other/x.exe
        // and is dropped.
        const bool of_installation =
            program.is_absolute() && !inside.empty() && *inside.begin() != ".." && *inside.begin() != ".";
        if (of_installation && platform::process_runs_image(*pid, program)) tools.push_back({*pid, program});
        else note_tool_ended(o, *pid);
    }
    return tools;
}

void end_tool(Orchestrator& o, const Leftover& tool) {
    log_line(o, fmt::format("exécution précédente du launcher interrompue : {} encore en cours (pid {}), arrêt",
                            platform::path_text(tool.program.filename()), tool.pid));
    (void)platform::kill_process_of_image(tool.pid, tool.program);  // the wait below tells
    // On a timeout the note stays, so the next start checks this tool again.
    if (!wait_for_end(tool, o.limits.world_stop, o.limits.leftover_end_poll)) {
        log_line(o, fmt::format("{} : toujours en cours après le délai d'arrêt",
                                platform::path_text(tool.program.filename())));
        return;
    }
    note_tool_ended(o, tool.pid);
}

}  // namespace

// The folder is created first; a second start of the same kind replaces the note.
void note_server_started(const Orchestrator& o, ServerKind kind, std::int64_t pid) {
    assert_on_orchestrator_thread(o);
    (void)platform::create_folders(notes_dir(o.root));
    (void)platform::write_file_replacing(note_file(o.root, kind), std::to_string(pid));
}

void note_server_stopped(const Orchestrator& o, ServerKind kind) {
    assert_on_orchestrator_thread(o);
    (void)platform::remove_file(note_file(o.root, kind));
}

void note_tool_started(const Orchestrator& o, const fs::path& program, std::int64_t pid) {
    assert_on_orchestrator_thread(o);
    (void)platform::create_folders(notes_dir(o.root));
    // The path is made absolute because find_leftover_tools keeps only absolute paths. With ec,
    // fs::absolute throws nothing and returns an empty path on error, and such a note is removed
    // at the next start.
    std::error_code ec;
    (void)platform::write_file_replacing(tool_note_file(o.root, pid), platform::path_text(fs::absolute(program, ec)));
}

void note_tool_ended(const Orchestrator& o, std::int64_t pid) {
    assert_on_orchestrator_thread(o);
    (void)platform::remove_file(tool_note_file(o.root, pid));
}

void stop_leftover_servers(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // All notes are read before anything is stopped, so the set to stop is fixed up front.
    const auto tools = find_leftover_tools(o);
    const auto world = find_leftover(o, ServerKind::World);
    const auto login = find_leftover(o, ServerKind::Login);
    const auto mariadb = find_leftover(o, ServerKind::Database);
    // With nothing left over, the status is left untouched.
    if (tools.empty() && !world && !login && !mariadb) return;
    set_status(o.status, Phase::Stopping, "Arrêt des serveurs laissés en service par le launcher précédent…", 0.5f);
    for (const auto& tool : tools) end_tool(o, tool);
    if (world) stop_world_server(o, *world);
    if (login) stop_login_server(o, *login);
    if (mariadb) stop_database(o, *mariadb);
    // The status goes back to Installed once every stop has returned, including one that ran out
    // of time.
    set_status(o.status, Phase::Installed, kStartMessage, 0.0f);
}

}  // namespace qro::orchestrator
