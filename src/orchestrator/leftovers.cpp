#include "orchestrator/leftovers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kNoteLimit = 64;

fs::path notes_dir(const fs::path& root) { return root / "UserData" / ".en-service"; }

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
    if (!fs::exists(fs::symlink_status(note, ec))) return std::nullopt;
    const auto pid = read_note(note);
    const fs::path program = program_file(o.root, kind);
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
    if (!clean) {
        platform::kill_process_of_image(world.pid, world.program);
        (void)wait_for_end(world, o.limits.world_stop, o.limits.leftover_end_poll);
    }
    log_line(o, clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
    note_server_stopped(o, ServerKind::World);
}

void stop_login_server(Orchestrator& o, const Leftover& login) {
    announce(o, "realmd", login);
    platform::kill_process_of_image(login.pid, login.program);
    (void)wait_for_end(login, o.limits.world_stop, o.limits.leftover_end_poll);
    log_line(o, "realmd arrêté");
    note_server_stopped(o, ServerKind::Login);
}

// A failed stop keeps the note: the next start tries again.
void stop_database(Orchestrator& o, const Leftover& mariadb) {
    announce(o, "MariaDB", mariadb);
    auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(o.root));
    if (!credentials) {
        log_line(o, fmt::format("MariaDB : {}", credentials.error()));
        return;
    }
    const auto asked = Clock::now();
    const database::DbContext ctx = database_context(o, std::move(*credentials));
    if (auto stopped = database::stop_mariadb(ctx, o.limits.mariadb_stop, o.limits.mariadb_stop_poll); !stopped) {
        log_line(o, fmt::format("MariaDB : {}", stopped.error()));
        return;
    }
    // The port closes before the server has let go of its data folder.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    if (!wait_for_end(mariadb, std::max(o.limits.mariadb_stop - spent, std::chrono::milliseconds(0)),
                      o.limits.leftover_end_poll)) {
        log_line(o, "MariaDB : mariadbd tourne toujours après le délai d'arrêt");
        return;
    }
    log_line(o, "MariaDB arrêtée");
    note_server_stopped(o, ServerKind::Database);
}

}  // namespace

void note_server_started(const Orchestrator& o, ServerKind kind, std::int64_t pid) {
    assert_on_orchestrator_thread(o);
    std::error_code ec;
    fs::create_directories(notes_dir(o.root), ec);
    (void)platform::write_file_replacing(note_file(o.root, kind), std::to_string(pid));
}

void note_server_stopped(const Orchestrator& o, ServerKind kind) {
    assert_on_orchestrator_thread(o);
    std::error_code ec;
    fs::remove(note_file(o.root, kind), ec);
}

void stop_leftover_servers(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const auto world = find_leftover(o, ServerKind::World);
    const auto login = find_leftover(o, ServerKind::Login);
    const auto mariadb = find_leftover(o, ServerKind::Database);
    if (!world && !login && !mariadb) return;
    set_status(o.status, Phase::Stopping, "Arrêt des serveurs laissés en service par le launcher précédent…", 0.5f);
    if (world) stop_world_server(o, *world);
    if (login) stop_login_server(o, *login);
    if (mariadb) stop_database(o, *mariadb);
    set_status(o.status, Phase::Installed, kStartMessage, 0.0f);
}

}  // namespace qro::orchestrator
