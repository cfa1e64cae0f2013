#include "ui/app.h"
#include "ui/pages.h"

namespace qro::ui {

void draw_patches_page(LauncherApp&, const orchestrator::SharedStatus&) { heading("Patchs du client (archives MPQ supplémentaires)"); }

}  // namespace qro::ui
