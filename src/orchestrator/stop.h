#pragma once
// Taking the services down, always world server, login server, then MariaDB,
// and MariaDB only when this launcher started it. A server that does not stop
// stays held: the next stop, and the close, try again.
// A close right after a stop that waited its whole limit for a MariaDB that
// takes no connection does not wait again: the server stays noted, and the next
// start stops it.

#include <string_view>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// The user-visible stop: Stopping, every service down, then Installed (or
// NotInstalled after the quick verification, unless `then_verify` is false: at
// the exit nobody reads it); a MariaDB that would not stop fails the step
// "arrêt" instead.
void handle_stop(Orchestrator& o, bool then_verify = true);
// Its first and last parts, around stop_all_services: Stopping, the game let
// go; then the end of the stop, or the step "arrêt" failed for what would not stop.
void begin_stop(Orchestrator& o);
void end_stop(Orchestrator& o, bool then_verify = true);
// The silent tear-down after a failure; the phase is the caller's.
void stop_all_services(Orchestrator& o);
// The two game servers only; the database context stays.
void stop_game_servers(Orchestrator& o);
// Ends a MariaDB that ensure_database started for one operation.
void stop_temporary_database(Orchestrator& o);
// At the end of a work that leaves the game servers down (a restore, a world
// re-import, a repair that stopped them): the MariaDB this launcher started
// goes too, whenever it was started, since nothing in the window stops one in
// the phase such a work ends in. One it did not start stays.
void stop_database_after_work(Orchestrator& o);

// The three parts of stop_all_services, in its order, for the exit sequence,
// which runs each whatever became of the one before.
void stop_held_world_server(Orchestrator& o);
void stop_held_login_server(Orchestrator& o);
void stop_held_database(Orchestrator& o);

// Held from the spawn and noted at once (see leftovers.h): each takes the
// spawn's own result, in the expression that spawned it (`hold_x(o, spawn_x(…))`),
// and passes its failure on. A held one that ran before is replaced.
Result<void> hold_login_server(Orchestrator& o, Result<platform::Spawned<platform::Child>> spawned);
Result<void> hold_world_server(Orchestrator& o, Result<platform::Spawned<server::WorldServer>> spawned);
// The MariaDB just started for `ctx`, and that context with it.
Result<void> hold_mariadb(Orchestrator& o, Result<platform::Spawned<platform::MariadbProcess>> spawned,
                          database::DbContext ctx, bool temporary);
// Lets go of the held MariaDB and its context once that server has ended by
// itself: nothing is left to stop, and its note goes.
void release_ended_database(Orchestrator& o);

// The database row of the status: whether the held database answers, and
// whether this launcher's own still runs without answering (a stalled server,
// still its own to stop).
void publish_database_state(Orchestrator& o, bool answering);

}  // namespace qro::orchestrator
