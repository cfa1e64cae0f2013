#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_accounts_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Comptes de jeu"); }

}  // namespace qro::ui
