#pragma once
// The service start-up sequence (MariaDB, login server, world server, with the
// first-installation work on the way) and a database for one operation.
//
// Each server it starts is held (and noted) from its spawn, so that whatever
// ends the start (a failed step, a limit, an exception) leaves it to a stop.
// A StopServer or Quit waiting in the command channel (`stop_requested`) cuts a
// start short between its steps and inside its waits, a running tool ended;
// the start then stops what it started.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "database/connection.h"
#include "orchestrator/orchestrator.h"
#include "shared/result.h"

namespace qro::orchestrator {

// True when the services are up (also when they already were); false when a
// step failed, which it has reported. Never in a busy phase: the rows of
// StartServer and Play drop them there.
bool start_services(Orchestrator& o);

// A MariaDB server that answers, for one operation; changes neither the phase
// nor db_ok. Callers that held no context before call stop_temporary_database.
Result<database::DbContext> ensure_database(Orchestrator& o);

// `work(context)` on the database ensure_database gives; its failure otherwise.
// `work` returns a Result (its error a text).
template <class Work>
auto with_database(Orchestrator& o, Work&& work) -> decltype(work(std::declval<const database::DbContext&>())) {
    auto ctx = ensure_database(o);
    QRO_TRY(ctx);
    return work(*ctx);
}

// The world server's line announcing the PlayerBots equipment cache.
bool is_equipment_cache_line(std::string_view line);

// Whether the held login server, world server and MariaDB all run and answer.
bool held_services_answer(Orchestrator& o);

}  // namespace qro::orchestrator
