#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_playerbots_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("PlayerBots (module cmangos/playerbots)"); }

}  // namespace qro::ui
