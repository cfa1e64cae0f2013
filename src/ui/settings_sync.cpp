#include "ui/settings_sync.h"

#include "ui/app.h"
#include "ui/settings_page.h"

namespace qro::ui {

void follow_published_settings(LauncherApp& app, const orchestrator::SharedStatus& status) {
    if (status.settings_revision != app.settings_revision_seen) {
        app.settings_revision_seen = status.settings_revision;
        app.settings_copy =
            settings::rebase_settings(app.settings_copy, app.settings_saved, status.published_settings);
        app.settings_saved = status.published_settings;
    }
    if (status.settings_saves != app.settings_saves_seen) {
        app.settings_saves_seen = status.settings_saves;
        app.settings_notice = status.settings_save_error.value_or(std::string(SETTINGS_SAVED));
    }
}

}  // namespace qro::ui
