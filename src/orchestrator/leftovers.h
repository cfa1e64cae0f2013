#pragma once
// Servers that an earlier run of this launcher left running (killed while the
// game ran, say): the launcher notes the id of every server it starts in a pid
// file of its own under the installation, and at the next start stops cleanly
// those that still run. Only a launcher holding the installation's lock does
// so: one without it (a read-only medium) stops nothing an earlier run left.
// The notes are in `UserData/.en-service`, from the spawn on: a server's
// `{mariadbd,realmd,mangosd}.pid`, a tool's `outil-{pid}.pid` with its program;
// each is removed once its process has ended. The next start stops the servers
// still running and ends the tools, before anything else.

#include <cstdint>
#include <filesystem>

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

enum class ServerKind { Database, Login, World };

// UserData/.en-service/{mariadbd,realmd,mangosd}.pid, written as soon as this
// launcher has started the server and removed once it stopped it. Failures are
// ignored: the note only helps a later start.
void note_server_started(const Orchestrator& o, ServerKind kind, std::int64_t pid);
void note_server_stopped(const Orchestrator& o, ServerKind kind);

// The same for the tools (extractors, movement-map generator, dumps, imports,
// the data folder's initialisation): UserData/.en-service/outil-{pid}.pid holds
// the tool's program, from its start until its end. A tool ends with the
// launcher; the note lets the next start make sure of it before it runs any.
void note_tool_started(const Orchestrator& o, const std::filesystem::path& program, std::int64_t pid);
void note_tool_ended(const Orchestrator& o, std::int64_t pid);

// A server is a leftover of this installation when its note names a running
// process of this user whose program is this installation's server program
// file; any other process, whatever its name, is never touched, and its note
// goes. In the stop order: the world server, whose console closed with the
// launcher, gets the world stop's limit to end by itself, then is ended; the
// login server is ended, as its stop does; MariaDB is stopped by SQL and waited
// for. Each is logged. A noted tool that still runs its program (of this
// installation) is ended first and waited for: no run starts beside it.
void stop_leftover_servers(Orchestrator& o);

}  // namespace qro::orchestrator
