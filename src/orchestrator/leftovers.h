#pragma once
// Servers that an earlier run of this launcher left running (killed while the
// game ran, say): the launcher notes the id of every server it starts in a pid
// file of its own under the installation, and at the next start stops cleanly
// those that still run. Only a launcher holding the installation's lock does
// so: one without it (a read-only medium) stops nothing an earlier run left.

#include <cstdint>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

enum class ServerKind { Database, Login, World };

// UserData/.en-service/{mariadbd,realmd,mangosd}.pid, written when this launcher
// started the server and removed once it stopped it. Failures are ignored: the
// note only helps a later start.
void note_server_started(const Orchestrator& o, ServerKind kind, std::int64_t pid);
void note_server_stopped(const Orchestrator& o, ServerKind kind);

// A server is a leftover of this installation when its note names a running
// process of this user whose program is this installation's server program
// file; any other process, whatever its name, is never touched, and its note
// goes. In the stop order: the world server, whose console closed with the
// launcher, gets the world stop's limit to end by itself, then is ended; the
// login server is ended, as its stop does; MariaDB is stopped by SQL and waited
// for. Each is logged.
void stop_leftover_servers(Orchestrator& o);

}  // namespace qro::orchestrator
