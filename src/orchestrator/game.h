#pragma once
// The game launch: check the client, point it at the local servers, start it.

#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// Reports only through the log and the status; a failure leaves the services up.
void launch_game(Orchestrator& o);

}  // namespace qro::orchestrator
