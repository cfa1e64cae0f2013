#pragma once
// The MariaDB server of the installation as a process: its option file, its
// data folder, start, health probe and stop; and the arguments of its client tools.
// The server starts in two calls, `spawn_mariadb` then `await_mariadb`, so that
// the orchestrator holds and notes it from its spawn: a spawn (`platform::Spawned`)
// can be neither moved nor kept, so it reaches its holder within the expression
// that made it, and one nobody took is asked to end (else killed). The one-call
// start the tests use ends the server it started when it does not come up;
// `stop_mariadb` given the
// held process waits for it to end (the data folder stays locked until then),
// within the same limit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/mariadb_paths.h"
#include "platform/process.h"
#include "shared/result.h"
#include "shared/stop_request.h"

namespace qro::database {

// The owner-only folder of the client tools' option files.
std::filesystem::path client_options_dir(const std::filesystem::path& root);

// An option file readable by its owner only that gives the client tools the
// root password, so that it never shows on a command line. Removed when destroyed;
// creating one removes those that a launcher ended meanwhile left behind.
class ClientOptionFile {
public:
    static Result<ClientOptionFile> create(const DbContext& ctx);
    ClientOptionFile(ClientOptionFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ClientOptionFile& operator=(ClientOptionFile&&) = delete;
    ClientOptionFile(const ClientOptionFile&) = delete;
    ClientOptionFile& operator=(const ClientOptionFile&) = delete;
    ~ClientOptionFile();
    const std::filesystem::path& path() const { return path_; }

private:
    explicit ClientOptionFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The six arguments every client tool starts with; the option file comes first,
// as the tools require.
std::vector<std::string> build_mariadb_client_args(const ClientOptionFile& options);

// Writes Server/Config/my.ini (creating UserData/Database, Logs and Server/Config);
// an error names the folder or file: "{path} : {system text}".
Result<void> write_my_ini(const DbContext& ctx);
bool is_datadir_initialized(const DbContext& ctx);

// What an initialisation did besides making the data folder.
struct DatadirInit {
    // A data folder found without its system schema but not empty: it may hold
    // the player's databases, so it was never deleted, only renamed to this.
    std::optional<std::filesystem::path> set_aside;
};
// Runs mariadb-install-db.exe once to fill the data folder and set the root
// password. It fills a work folder beside the data folder, which takes the data
// folder's place only once whole (written through to the disk): an
// initialisation cut short leaves no data folder to be taken as made, and its
// work folder is removed by the next one. The tool ends with the launcher and
// is waited for as `wait` says.
Result<DatadirInit> init_mariadb_datadir(const DbContext& ctx, const shared::ToolWait& wait = {});

// True when the server answers "SELECT 1" as root: a connection that logs in
// and ends cleanly, so that probing it every second leaves nothing in its log.
bool probe_mariadb(const DbContext& ctx);

// Starts mariadbd.exe with the installation's option file, without waiting; a
// port that another program holds starts nothing. The server lives on if the
// launcher ends first: it is stopped by SQL (or the system's request), never
// killed. It goes straight to its holder (see platform::Spawned).
Result<platform::Spawned<platform::MariadbProcess>> spawn_mariadb(const DbContext& ctx);
// Waits until the server spawn_mariadb started answers, probing every `poll`:
// fails at the limit, when it ends first, or once a stop is asked. The server
// is never ended here: it stays with its holder, who stops it.
Result<void> await_mariadb(const DbContext& ctx, platform::Child& server, std::chrono::milliseconds limit,
                           std::chrono::milliseconds poll, const shared::StopRequest& stop_request = {});

// What start_mariadb found or did.
struct MariadbStart {
    // True: this call started mariadbd.exe and it now answers. False: it was
    // already answering and nothing was started.
    bool started = false;
    // The started server's process, kept so that a stop can wait for its end.
    platform::Child process;
};
// Both, unless a server answers already. A server it started that fails to
// answer is ended as an unheld spawn is (platform::end_unheld): asked to shut
// down. The orchestrator holds its own from the spawn through the two above.
Result<MariadbStart> start_mariadb(const DbContext& ctx, std::chrono::milliseconds limit,
                                   std::chrono::milliseconds poll);
// "SHUTDOWN" as root, then waits for the port to close, tried every `poll`. The
// server is never killed.
Result<void> stop_mariadb(const DbContext& ctx, std::chrono::milliseconds limit, std::chrono::milliseconds poll);
// The same, but waits for the held process to end in place of the port, all
// within the one limit: its data folder stays locked until then. A held server that has not
// opened its port yet, or takes no connection on it (it stalls), is asked to end
// by the system where it can be (it then shuts down cleanly), else by SQL once
// it answers. The wait for a server that stalls gives up as soon as
// `stop_request` asks, the server still asked to end.
Result<void> stop_mariadb(const DbContext& ctx, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                          platform::Child& server, const shared::StopRequest& stop_request = {});

}  // namespace qro::database
