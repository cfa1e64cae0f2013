#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_explorer_tab(LauncherApp&, const orchestrator::SharedStatus&) { heading("Explorateur de base de données"); }

}  // namespace qro::ui
