#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_world_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Réglages du monde (mangosd.conf)"); }

}  // namespace qro::ui
