#include "orchestrator/console.h"

#include <fmt/format.h>

#include "server/world_server.h"

namespace qro::orchestrator {

void send_console_command(Orchestrator& o, std::string_view line) {
    log_line(o, fmt::format("console> {}", line));
    if (!o.world_server) {
        log_line(o, "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du "
                    "serveur).");
        return;
    }
    if (auto written = server::write_world_console(*o.world_server, line); !written)
        log_line(o, fmt::format("console : {}", written.error()));
}

}  // namespace qro::orchestrator
