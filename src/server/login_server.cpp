#include "server/login_server.h"

#include <thread>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/net.h"
#include "platform/process.h"
#include "server/end_reason.h"
#include "server/server_common.h"
#include "shared/result.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::server {

Result<platform::Spawned<platform::Child>> spawn_login_server(const fs::path& root) {
    QRO_TRY(refuse_busy_port(LOGIN_SERVER_PORT));

    const fs::path logs = server_logs_dir(root);
    const fs::path out_log = logs / "realmd.stdout.log";
    const fs::path err_log = logs / "realmd.stderr.log";
    // Created here so that a failure reads as the system's text alone; the child
    // opens its own handles on them.
    for (const auto& file : {out_log, err_log}) QRO_TRY(create_output_file(file));

    const fs::path mangos = paths::resolve_mangos_dir(root);
    platform::SpawnRequest launch;
    launch.program = mangos / "realmd.exe";
    launch.args = {"-c", config_file_argument(root, "realmd.conf")};
    launch.working_dir = mangos;
    launch.std_in = platform::StreamTarget::null();
    launch.std_out = platform::StreamTarget::to_file(out_log);
    launch.std_err = platform::StreamTarget::to_file(err_log);
    launch.at_launcher_end = platform::LauncherEnd::LeavesIt;
    auto child = platform::spawn(launch);
    if (!child) return std::unexpected(fmt::format("realmd : {}", child.error()));
    return Result<platform::Spawned<platform::Child>>(std::in_place, std::move(*child));
}

Result<void> await_login_server(platform::Child& server, const fs::path& root, std::chrono::milliseconds limit,
                                std::chrono::milliseconds poll, const shared::StopRequest& stop_request) {
    const auto begin = std::chrono::steady_clock::now();
    while (true) {
        if (std::chrono::steady_clock::now() - begin >= limit) {
            (void)server.kill();  // not waited for: its holder reaps it
            return std::unexpected(std::string("realmd ne répond pas dans le délai imparti"));
        }
        if (platform::probe_local_port(LOGIN_SERVER_PORT)) return {};
        // A failed question is ignored: the limit still ends the wait.
        if (auto end = server.try_wait(); end && end->has_value())
            return std::unexpected(end_message(fmt::format("realmd s'est arrêté ({})", platform::exit_text(**end)),
                                               login_server_end_reason(root)));
        if (shared::stop_requested(stop_request)) return std::unexpected(std::string("démarrage de realmd interrompu"));
        std::this_thread::sleep_for(poll);
    }
}

Result<platform::Child> start_login_server(const fs::path& root, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds poll, const shared::StopRequest& stop_request) {
    auto server = spawn_login_server(root);
    QRO_TRY(server);
    // Taken only once it answers: else it is ended with the spawn.
    QRO_TRY(await_login_server(server->process(), root, limit, poll, stop_request));
    return std::move(*server).take();
}

void kill_child_process(platform::Child& child) {
    (void)child.kill();  // the wait below reaps it
    (void)child.wait();  // killed: its exit tells nothing more
}

}  // namespace qro::server
