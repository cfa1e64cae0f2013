#pragma once
// The installation verification pass: quick (components, client, lists, an
// answering MariaDB adopted, the idle phase) or full (also the managed files
// against their manifest and the databases, into a report).

#include "orchestrator/orchestrator.h"
#include "shared/records.h"

namespace qro::orchestrator {

void verify_installation(Orchestrator& o, bool full);
VerificationReport check_managed_files(Orchestrator& o);

}  // namespace qro::orchestrator
