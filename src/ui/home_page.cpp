#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_home_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Accueil"); }

}  // namespace qro::ui
