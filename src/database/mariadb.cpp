#include "database/mariadb.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/time.h"

namespace fs = std::filesystem;

namespace qro::database {
namespace {

using Clock = std::chrono::steady_clock;

Result<void> create_dirs(const fs::path& dir) {
    QRO_TRY(platform::create_folders(dir), util::as_disk_full_or(dir, dir));
    return {};
}

constexpr std::string_view kInitFolderPrefix = ".Database.tmp-";

bool is_stale_init_folder(std::string_view name) {
    return name.starts_with(kInitFolderPrefix) &&
           platform::is_tag_of_ended_process(name.substr(kInitFolderPrefix.size()));
}

// A work folder of this launcher's, removed with what it holds unless it was
// put in place.
struct RemovedUnlessKept {
    fs::path path;
    explicit RemovedUnlessKept(fs::path folder) : path(std::move(folder)) {}
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    ~RemovedUnlessKept() {
        if (!path.empty()) (void)platform::remove_tree(path);
    }
};

std::string system_text(const fs::path& path, std::string_view error) {
    return fmt::format("{} : {}", platform::path_text(path), error);
}

// Every file and folder below `folder` (links left alone), then the folder itself.
Result<void> flush_tree(const fs::path& folder) {
    auto entries = platform::read_folder(folder);
    if (!entries) return std::unexpected(system_text(folder, entries.error()));
    for (const fs::path& entry : *entries) {
        const auto kind = platform::entry_kind(entry);
        if (kind == platform::EntryKind::Folder) QRO_TRY(flush_tree(entry));
        else if (kind == platform::EntryKind::File)
            QRO_TRY(platform::flush_to_disk(entry), [&](const std::string& e) { return system_text(entry, e); });
    }
    QRO_TRY(platform::flush_to_disk(folder), [&](const std::string& e) { return system_text(folder, e); });
    return {};
}

// "Database.incomplet-{stamp}" beside it, "-2", "-3" … when taken.
fs::path set_aside_name(const fs::path& datadir) {
    const std::string base = fmt::format("{}.incomplet-{}", platform::path_text(datadir.filename()),
                                         util::format_file_stamp(util::get_local_datetime()));
    fs::path candidate = datadir.parent_path() / platform::utf8_path(base);
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = datadir.parent_path() / platform::utf8_path(fmt::format("{}-{}", base, n));
    return candidate;
}

// The work folder, once whole, takes the data folder's place. What stands
// there is only ever removed when it is an empty folder; anything else is set
// aside under a name of its own.
Result<DatadirInit> put_datadir_in_place(const fs::path& work, const fs::path& datadir, RemovedUnlessKept& pending) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(work / "mysql", ec)))
        return std::unexpected(std::string("mariadb-install-db n'a pas créé le schéma système (mysql)"));
    QRO_TRY(flush_tree(work));
    DatadirInit done;
    const auto standing = fs::symlink_status(datadir, ec);
    if (fs::exists(standing)) {
        const auto entries = platform::read_folder(datadir);
        const bool empty_folder = fs::is_directory(standing) && entries && entries->empty();
        if (empty_folder) {
            QRO_TRY(platform::remove_file(datadir), [&](const std::string& e) { return system_text(datadir, e); });
        } else {
            const fs::path aside = set_aside_name(datadir);
            QRO_TRY(platform::rename_path(datadir, aside),
                    [&](const std::string& e) { return system_text(datadir, e); });
            done.set_aside = aside;
        }
    }
    if (auto moved = platform::rename_path(work, datadir); !moved) {
        std::string error = system_text(work, moved.error());
        if (done.set_aside)
            error += fmt::format(" (l'ancien dossier de données est mis de côté sous {})",
                                 platform::path_text(*done.set_aside));
        return std::unexpected(std::move(error));
    }
    pending.path.clear();
    // The new name reaches the disk with its folder.
    QRO_TRY(platform::flush_to_disk(datadir.parent_path()),
            [&](const std::string& e) { return system_text(datadir.parent_path(), e); });
    return done;
}

}  // namespace

fs::path client_options_dir(const fs::path& root) { return root / "UserData" / ".mariadb-client"; }

Result<ClientOptionFile> ClientOptionFile::create(const DbContext& ctx) {
    constexpr std::string_view kPrefix = "client-";
    constexpr std::string_view kSuffix = ".cnf";
    const fs::path dir = client_options_dir(ctx.root);
    QRO_TRY(platform::create_folders(dir), platform::path_text(dir));
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return std::unexpected(fmt::format("{} : {}", platform::path_text(dir), platform::error_text(ec)));
    // Those of a launcher that was killed while a tool ran.
    platform::remove_stale_entries(dir, [&](std::string_view name) {
        return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
               platform::is_tag_of_ended_process(
                   name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
    });
    fs::path file = dir / fmt::format("{}{}{}", kPrefix, platform::work_item_tag(), kSuffix);
    std::string text = "[client]\npassword=" + quoted_option_value(ctx.credentials.rootPassword) + "\n";
    QRO_TRY(platform::write_file_replacing(file, text, platform::FileAccess::OwnerOnly), platform::path_text(file));
    return ClientOptionFile(std::move(file));
}

ClientOptionFile::~ClientOptionFile() {
    if (path_.empty()) return;
    (void)platform::remove_file(path_);
}

std::vector<std::string> build_mariadb_client_args(const ClientOptionFile& options) {
    return {
        "--defaults-extra-file=" + mariadb_path_argument(options.path()),
        fmt::format("--host={}", kLoopbackAddress),
        fmt::format("--port={}", MARIADB_TCP_PORT),
        "--protocol=TCP",
        "--user=root",
        "--default-character-set=utf8mb3",
    };
}

Result<void> write_my_ini(const DbContext& ctx) {
    // Server/Config too: like the others it is the launcher's own working folder.
    for (const fs::path& dir : {mariadb_datadir(ctx.root), ctx.root / "Logs", paths::resolve_config_dir(ctx.root)})
        QRO_TRY(create_dirs(dir));
    const fs::path file = my_ini_path(ctx.root);
    QRO_TRY(platform::write_file_replacing(file, render_my_ini(ctx.root)),
            util::as_disk_full_or(file.parent_path(), file));
    return {};
}

bool is_datadir_initialized(const DbContext& ctx) {
    std::error_code ec;
    return fs::is_directory(mariadb_datadir(ctx.root) / "mysql", ec);
}

Result<DatadirInit> init_mariadb_datadir(const DbContext& ctx, const shared::ToolWait& wait) {
    const fs::path datadir = mariadb_datadir(ctx.root);
    // What initialisations cut short left: no server ever ran on it.
    platform::remove_stale_entries(datadir.parent_path(), is_stale_init_folder);
    const fs::path work = datadir.parent_path() / fmt::format("{}{}", kInitFolderPrefix, platform::work_item_tag());
    RemovedUnlessKept pending{work};
    platform::SpawnRequest launch;
    launch.program = mariadb_bin_dir(ctx.root) / "mariadb-install-db.exe";
    // This tool takes the root password on its command line only.
    launch.args = {
        "--datadir=" + mariadb_path_argument(work),
        "--password=" + ctx.credentials.rootPassword,
        fmt::format("--port={}", MARIADB_TCP_PORT),
    };
    launch.at_launcher_end = platform::LauncherEnd::EndsIt;
    auto child = platform::spawn(launch);
    QRO_TRY(child, "mariadb-install-db");
    shared::tell_start_note("mariadb-install-db", *child, wait);
    const auto end = shared::run_started_tool(launch.program, *child, wait);
    if (!end) return std::unexpected(std::string("mariadb-install-db interrompu"));
    const platform::ExitStatus& code = *end;
    QRO_TRY(code, "mariadb-install-db");
    if (*code != 0) return std::unexpected(fmt::format("mariadb-install-db a échoué ({})", platform::exit_text(*code)));
    return put_datadir_in_place(work, datadir, pending);
}

bool probe_mariadb(const DbContext& ctx) {
    // Never a bare look at the port: MariaDB logs every connection closed before
    // it logs in ("Aborted connection … closed normally without authentication"),
    // one a second for as long as the services run. One that logs in and says
    // goodbye leaves nothing; where nothing listens it is refused as fast.
    auto conn = Connection::open(build_connection_opts(ctx, true));
    if (!conn) return false;
    auto one = conn->query_count("SELECT 1");
    return one && *one == 1u;
}

Result<platform::Spawned<platform::MariadbProcess>> spawn_mariadb(const DbContext& ctx) {
    // Something answers on the port but not as this installation's server:
    // ours could not bind it and would only end with a code.
    if (platform::probe_local_port(MARIADB_TCP_PORT))
        return std::unexpected(fmt::format("le port {} est déjà utilisé par un autre programme", MARIADB_TCP_PORT));
    platform::SpawnRequest launch;
    launch.program = mariadb_bin_dir(ctx.root) / "mariadbd.exe";
    launch.args = {"--defaults-file=" + mariadb_path_argument(my_ini_path(ctx.root))};
    launch.at_launcher_end = platform::LauncherEnd::LeavesIt;
    auto child = platform::spawn(launch);
    if (!child) return std::unexpected("mariadbd : " + child.error());
    return Result<platform::Spawned<platform::MariadbProcess>>(std::in_place,
                                                               platform::MariadbProcess{std::move(*child)});
}

Result<void> await_mariadb(const DbContext& ctx, platform::Child& server, std::chrono::milliseconds limit,
                           std::chrono::milliseconds poll, const shared::StopRequest& stop_request) {
    const auto started = Clock::now();
    while (true) {
        if (Clock::now() - started >= limit)
            return std::unexpected(std::string("la base de données ne répond pas dans le délai imparti"));
        if (probe_mariadb(ctx)) return {};
        // A failed question is no answer: the limit still ends the wait.
        if (auto end = server.try_wait(); end && end->has_value())
            return std::unexpected(fmt::format("mariadbd s'est arrêté ({}), voir {}", platform::exit_text(**end),
                                               platform::shown_path_text("Logs/mariadb-error.log")));
        if (shared::stop_requested(stop_request))
            return std::unexpected(std::string("démarrage de MariaDB interrompu"));
        std::this_thread::sleep_for(poll);
    }
}

Result<MariadbStart> start_mariadb(const DbContext& ctx, std::chrono::milliseconds limit,
                                   std::chrono::milliseconds poll) {
    if (probe_mariadb(ctx)) return MariadbStart{};
    auto server = spawn_mariadb(ctx);
    QRO_TRY(server);
    // Taken only once it answers: else it is ended with the spawn.
    QRO_TRY(await_mariadb(ctx, server->process().child, limit, poll));
    return MariadbStart{true, std::move(*server).take().child};
}

namespace {

const char* const kStillRunning = "mariadbd tourne toujours après le délai d'arrêt";
const char* const kStopAbandoned = "arrêt abandonné à la demande : mariadbd tourne toujours";

// A server still starting has no port to be asked on: the system asks it to
// end (on Windows once it has opened its shutdown event); else "SHUTDOWN" goes
// as soon as it answers.
Result<void> end_starting_server(const DbContext& ctx, platform::Child& server, Clock::time_point deadline,
                                 std::chrono::milliseconds poll, const shared::StopRequest& stop_request) {
    bool asked = platform::ask_mariadb_to_end(server);
    while (!server.wait_for(poll)) {
        if (Clock::now() >= deadline) return std::unexpected(std::string(kStillRunning));
        if (shared::stop_requested(stop_request)) return std::unexpected(std::string(kStopAbandoned));
        if (!asked) asked = platform::ask_mariadb_to_end(server);
        // A connection refused while it comes up is asked again at the next poll.
        if (!asked) {
            if (auto conn = connect_root(ctx)) {
                (void)conn->query("SHUTDOWN");
                asked = true;
            }
        }
    }
    return {};
}
Result<void> stop_mariadb(const DbContext& ctx, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                          platform::Child* server, const shared::StopRequest& stop_request) {
    const auto asked = Clock::now();
    const bool held = server && server->valid();
    // The port is looked at only where no connection logs in: each bare look
    // is a line in MariaDB's log (probe_mariadb).
    {
        auto conn = connect_root(ctx);
        if (!conn) {
            if (held && !server->try_wait()) {
                // Still starting (no port yet), or taking no connection (it
                // stalls): asked as one still starting is, it shuts down once it
                // runs again. Only the wait for a stalled one gives way to a stop.
                const bool port_open = platform::probe_local_port(MARIADB_TCP_PORT);
                auto ended = end_starting_server(ctx, *server, asked + limit, poll,
                                                 port_open ? stop_request : shared::StopRequest{});
                if (ended || !port_open) return ended;
                if (ended.error() == kStopAbandoned)
                    return std::unexpected(
                        fmt::format("mariadbd ne répond pas ({}) ; {}", conn.error(), kStopAbandoned));
                return std::unexpected(
                    fmt::format("mariadbd ne répond pas ({}) et tourne toujours après le délai d'arrêt", conn.error()));
            }
            if (platform::probe_local_port(MARIADB_TCP_PORT)) return std::unexpected(std::move(conn.error()));
        } else {
            // The server may drop the connection while it executes this; that is no failure.
            (void)conn->query("SHUTDOWN");
        }
    }
    // A held server is waited for below; one of an earlier run, through its port.
    while (!held) {
        if (Clock::now() - asked >= limit)
            return std::unexpected(std::string("la base de données répond toujours après le délai d'arrêt"));
        if (!platform::probe_local_port(MARIADB_TCP_PORT)) break;
        std::this_thread::sleep_for(poll);
    }
    // The port closes before the server has let go of its data folder.
    if (server && server->valid()) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        if (!server->wait_for(std::max(limit - spent, std::chrono::milliseconds(0))))
            return std::unexpected(std::string(kStillRunning));
    }
    return {};
}

}  // namespace

Result<void> stop_mariadb(const DbContext& ctx, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
    return stop_mariadb(ctx, limit, poll, nullptr, {});
}

Result<void> stop_mariadb(const DbContext& ctx, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                          platform::Child& server, const shared::StopRequest& stop_request) {
    return stop_mariadb(ctx, limit, poll, &server, stop_request);
}

}  // namespace qro::database
