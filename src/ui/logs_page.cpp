#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_logs_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Journal du launcher et console du serveur"); }

}  // namespace qro::ui
