#include "orchestrator/stop.h"

#include <utility>

#include <fmt/format.h>

#include "database/mariadb.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/verification.h"
#include "server/login_server.h"

namespace qro::orchestrator {
namespace {

constexpr std::string_view kDatabaseStillRunning =
    "MariaDB ne s'est pas arrêtée et reste en service : un prochain arrêt, ou la fermeture, le réessaiera";
// What a close leaves: the server stays noted, and the next start stops it.
constexpr std::string_view kDatabaseLeftToNextStart =
    "MariaDB ne s'est pas arrêtée et reste en service : le prochain démarrage la retrouvera par sa note et "
    "l'arrêtera";

// Nothing of the database is held any more.
void drop_database(Orchestrator& o) {
    o.accounts_read.reset();
    o.services.db_context.reset();
    o.services.mariadb = {};  // ended, or never ours: released, never ended
    o.services.mariadb_temporary = false;
    o.services.mariadb_stop_gave_up = false;
    publish_database_state(o, false);
}

// Stops the MariaDB this launcher started, logging `stopped` once it has ended,
// and lets go of it then. A server that does not stop stays held, said so.
void stop_own_database(Orchestrator& o, std::string_view stopped) {
    auto& held = o.services;
    // A stop has just waited its whole limit for this server: a close leaves
    // it, noted, to the next start rather than wait as long again.
    if (o.closing && held.mariadb_stop_gave_up) return;
    // A close asked meanwhile ends another stop's wait for a server that stalls:
    // the close leaves it, noted, to the next start rather than wait for it.
    const shared::StopRequest close_asked = [&o] { return close_requested(o); };
    if (auto result = database::stop_mariadb(*held.db_context, o.limits.mariadb_stop, o.limits.mariadb_stop_poll,
                                             held.mariadb, o.closing ? shared::StopRequest{} : close_asked)) {
        log_line(o, stopped);
        note_server_stopped(o, ServerKind::Database);
        drop_database(o);
    } else {
        // Still running: held and noted, for the next stop, the close or the next start.
        log_line(o, fmt::format("MariaDB : {}", result.error()));
        held.mariadb_stop_gave_up = true;
        publish_database_state(o, false);
    }
}

bool database_still_held(const Orchestrator& o) { return o.services.mariadb.valid(); }

}  // namespace

void handle_stop(Orchestrator& o, bool then_verify) {
    assert_on_orchestrator_thread(o);
    begin_stop(o);
    stop_all_services(o);
    end_stop(o, then_verify);
}

void begin_stop(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    set_status(o.status, Phase::Stopping, "Arrêt propre des services…", 0.5f);
    if (o.game) {
        if (child_running(*o.game))
            log_line(o, "le jeu est encore ouvert : les services s'arrêtent, le client sera déconnecté");
        o.game.reset();  // released, not ended
    }
}

void end_stop(Orchestrator& o, bool then_verify) {
    assert_on_orchestrator_thread(o);
    if (database_still_held(o)) {
        if (!o.closing) return fail(o, "arrêt", kDatabaseStillRunning);
        // The close's stop and the exit after it: said once.
        if (std::exchange(o.database_left_said, true))
            return fail_status(o.status, fmt::format("arrêt : {}", kDatabaseLeftToNextStart));
        return fail(o, "arrêt", kDatabaseLeftToNextStart);
    }
    set_status(o.status, Phase::Installed, "Services arrêtés.", 0.0f);
    if (then_verify) verify_installation(o, false);
}

void stop_all_services(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    stop_game_servers(o);
    stop_held_database(o);
}

void stop_game_servers(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    stop_held_world_server(o);
    stop_held_login_server(o);
}

void stop_held_world_server(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (auto world = std::exchange(o.services.world_server, std::nullopt)) {
        const bool clean =
            server::stop_world_server(*world, o.limits.world_stop, o.limits.world_stop_pause, o.limits.world_stop_poll);
        // Its last lines go to the log before what follows its end.
        (void)server::await_world_output_end(*world, o.limits.world_output_end);
        drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
        note_server_stopped(o, ServerKind::World);
        log_line(o, clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
    }
    o.online_read.reset();
    o.status.shared().with_lock([](DirectFields& s) {
        s.world_ok = false;
        s.online_players = 0;
    });
}

void stop_held_login_server(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (auto realmd = std::exchange(o.services.realmd, std::nullopt)) {
        server::kill_child_process(*realmd);
        note_server_stopped(o, ServerKind::Login);
        log_line(o, "realmd arrêté");
    }
    o.status.shared().with_lock([](DirectFields& s) { s.auth_ok = false; });
}

void stop_held_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    release_ended_database(o);
    if (!o.services.db_context) return drop_database(o);
    if (o.services.mariadb.valid()) return stop_own_database(o, "MariaDB arrêtée");
    log_line(o, "MariaDB laissée en service (non démarrée par ce launcher)");
    drop_database(o);
}

void stop_temporary_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.services.mariadb_temporary) return;
    release_ended_database(o);
    if (o.services.db_context && o.services.mariadb.valid()) return stop_own_database(o, "MariaDB temporaire arrêtée");
    drop_database(o);
}

void stop_database_after_work(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (o.services.mariadb_temporary) return stop_temporary_database(o);
    if (o.services.mariadb.valid()) stop_held_database(o);
}

// Held before it is noted: whatever the note meets, the server is the stop's.
Result<void> hold_login_server(Orchestrator& o, Result<platform::Spawned<platform::Child>> spawned) {
    assert_on_orchestrator_thread(o);
    QRO_TRY(spawned);
    o.services.realmd = std::move(*spawned).take();
    note_server_started(o, ServerKind::Login, o.services.realmd->id());
    return {};
}

Result<void> hold_world_server(Orchestrator& o, Result<platform::Spawned<server::WorldServer>> spawned) {
    assert_on_orchestrator_thread(o);
    QRO_TRY(spawned);
    o.services.world_server = std::move(*spawned).take();
    note_server_started(o, ServerKind::World, o.services.world_server->process.id());
    return {};
}

Result<void> hold_mariadb(Orchestrator& o, Result<platform::Spawned<platform::MariadbProcess>> spawned,
                          database::DbContext ctx, bool temporary) {
    assert_on_orchestrator_thread(o);
    QRO_TRY(spawned);
    o.services.mariadb = std::move(*spawned).take().child;
    o.services.db_context = std::move(ctx);
    o.services.mariadb_temporary = temporary;
    note_server_started(o, ServerKind::Database, o.services.mariadb.id());
    return {};
}

void release_ended_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.services.mariadb.valid() || !o.services.mariadb.try_wait()) return;
    note_server_stopped(o, ServerKind::Database);
    drop_database(o);
}

void publish_database_state(Orchestrator& o, bool answering) {
    assert_on_orchestrator_thread(o);
    // Stalled while held: one that ends is let go (and its note removed) at the
    // next tick, and said no longer stalled then, not a moment before.
    const bool stalled = !answering && o.services.mariadb.valid();
    if (answering) o.services.mariadb_stop_gave_up = false;
    o.status.shared().with_lock([&](DirectFields& s) {
        s.db_ok = answering;
        s.db_stalled = stalled;
    });
}

}  // namespace qro::orchestrator
