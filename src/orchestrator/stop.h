#pragma once
// Taking the services down, always world server, login server, then MariaDB,
// and MariaDB only when this launcher started it.

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// The user-visible stop: Stopping, every service down, then Installed (or
// NotInstalled after the quick verification, unless `then_verify` is false: at
// the exit nobody reads it).
void handle_stop(Orchestrator& o, bool then_verify = true);
// The silent tear-down after a failure; the phase is the caller's.
void stop_all_services(Orchestrator& o);
// The two game servers only; the database context stays.
void stop_game_servers(Orchestrator& o);
// Ends a MariaDB that ensure_database started for one operation.
void stop_temporary_database(Orchestrator& o);

}  // namespace qro::orchestrator
