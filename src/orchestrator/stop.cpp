#include "orchestrator/stop.h"

#include <utility>

#include <fmt/format.h>

#include "database/mariadb.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/verification.h"
#include "server/login_server.h"

namespace qro::orchestrator {

void handle_stop(Orchestrator& o, bool then_verify) {
    assert_on_orchestrator_thread(o);
    set_status(o.status, Phase::Stopping, "Arrêt propre des services…", 0.5f);
    if (o.game) {
        if (child_running(*o.game))
            log_line(o, "le jeu est encore ouvert : les services s'arrêtent, le client sera déconnecté");
        o.game.reset();  // released, not ended
    }
    stop_all_services(o);
    set_status(o.status, Phase::Installed, "Services arrêtés.", 0.0f);
    if (then_verify) verify_installation(o, false);
}

namespace {

// Stops the MariaDB this launcher started through `ctx`, logging `stopped` once
// it has ended; then lets go of the database, whatever became of it.
void stop_held_database(Orchestrator& o, const database::DbContext& ctx, std::string_view stopped) {
    if (auto result =
            database::stop_mariadb(ctx, o.limits.mariadb_stop, o.limits.mariadb_stop_poll, o.mariadb_process)) {
        log_line(o, stopped);
        note_server_stopped(o, ServerKind::Database);
    } else {
        // Still running, maybe: its note stays for the next start.
        log_line(o, fmt::format("MariaDB : {}", result.error()));
    }
}

void release_database(Orchestrator& o) {
    o.mariadb_started_by_us = false;
    o.mariadb_temporary = false;
    o.mariadb_process = {};  // released, never ended
    o.status.shared.with_lock([](SharedStatus& s) { s.db_ok = false; });
}

}  // namespace

void stop_all_services(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    stop_game_servers(o);
    if (auto ctx = std::exchange(o.db_context, std::nullopt)) {
        if (o.mariadb_started_by_us) stop_held_database(o, *ctx, "MariaDB arrêtée");
        else log_line(o, "MariaDB laissée en service (non démarrée par ce launcher)");
    }
    release_database(o);
}

void stop_game_servers(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (auto world = std::exchange(o.world_server, std::nullopt)) {
        const bool clean =
            server::stop_world_server(*world, o.limits.world_stop, o.limits.world_stop_pause, o.limits.world_stop_poll);
        // Its last lines go to the log before what follows its end.
        (void)server::await_world_output_end(*world, o.limits.world_output_end);
        drain_output_lines(o.log_file, o.status.shared, o.line_receiver);
        log_line(o, clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
        note_server_stopped(o, ServerKind::World);
    }
    if (auto realmd = std::exchange(o.realmd, std::nullopt)) {
        server::kill_child_process(*realmd);
        log_line(o, "realmd arrêté");
        note_server_stopped(o, ServerKind::Login);
    }
    o.status.shared.with_lock([](SharedStatus& s) {
        s.auth_ok = false;
        s.world_ok = false;
        s.online_players = 0;
    });
}

void stop_temporary_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.mariadb_temporary) return;
    if (auto ctx = std::exchange(o.db_context, std::nullopt); ctx && o.mariadb_started_by_us)
        stop_held_database(o, *ctx, "MariaDB temporaire arrêtée");
    release_database(o);
}

}  // namespace qro::orchestrator
