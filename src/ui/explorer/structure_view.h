#pragma once
// The "Structure" view: the columns of the shown page's table with their type,
// NULL, key, default and extra. Read-only.

#include "orchestrator/status.h"

namespace qro::ui {

void draw_structure_view(const orchestrator::SharedStatus& status);

}  // namespace qro::ui
