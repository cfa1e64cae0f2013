#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_settings_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Paramètres"); }

}  // namespace qro::ui
