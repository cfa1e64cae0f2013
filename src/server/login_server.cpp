#include "server/login_server.h"

#include <thread>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/net.h"
#include "server/end_reason.h"
#include "server/server_common.h"
#include "shared/result.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::server {

Result<platform::Child> start_login_server(const fs::path& root, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds poll, const shared::StopAsked& stop_asked) {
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
    auto child = platform::spawn(launch);
    if (!child) return std::unexpected(fmt::format("realmd : {}", child.error()));

    const auto begin = std::chrono::steady_clock::now();
    while (true) {
        if (std::chrono::steady_clock::now() - begin >= limit) {
            child->kill();  // not waited for: released, it is reaped by a later start
            return std::unexpected(std::string("realmd ne répond pas dans le délai imparti"));
        }
        if (platform::probe_local_port(LOGIN_SERVER_PORT)) return std::move(*child);
        // A failed question is ignored: the limit still ends the wait.
        if (auto end = child->try_wait(); end && end->has_value())
            return std::unexpected(
                end_message(fmt::format("realmd s'est arrêté (code {})", **end), login_server_end_reason(root)));
        if (shared::stop_was_asked(stop_asked)) {
            kill_child_process(*child);
            return std::unexpected(std::string("démarrage de realmd interrompu"));
        }
        std::this_thread::sleep_for(poll);
    }
}

void kill_child_process(platform::Child& child) {
    child.kill();
    (void)child.wait();  // killed: its exit tells nothing more
}

}  // namespace qro::server
