/*
 * Starts the game client: the client folder is checked, its configuration written, the game
 * spawned and the phase set to GameRunning; each failing step reports through fail and stops
 * there.
 */
#include "orchestrator/game.h"

#include <utility>

#include <fmt/format.h>

#include "client/client_check.h"
#include "client/configuration.h"
#include "platform/utf8.h"

namespace qro::orchestrator {

void launch_game(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const auto folder = resolve_client_folder(o);
    if (!client::is_valid_client(client::inspect_client(folder))) {
        fail(o, "client",
             fmt::format("client non valide dans {} (attendu 2.4.3.8606, archives Data et {})", path_text(folder),
                         platform::shown_path_text("Data/frFR")));
        return;
    }
    // The configuration is rewritten before every launch, from the current windowed setting and
    // screen.
    if (auto configured = client::configure_client(folder, o.settings.windowed, o.screen); !configured) {
        fail(o, "configuration du client", configured.error());
        return;
    }
    auto game = client::spawn_game_client(folder);
    if (!game) {
        fail(o, "lancement du jeu", game.error());
        return;
    }
    log_line(o, "jeu lancé");
    // A game started by an earlier Play is let go, neither waited for nor ended.
    o.game = std::move(*game);
    // Progress is 1.0 because the launch is complete.
    set_status(o.status, Phase::GameRunning,
               "Le jeu est lancé. Le serveur reste actif tant que cette fenêtre est ouverte.", 1.0f);
}

}  // namespace qro::orchestrator
