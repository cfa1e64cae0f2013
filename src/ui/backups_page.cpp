#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_backups_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Sauvegardes des personnages et des comptes"); }

}  // namespace qro::ui
