/*
 * Compares two counters of the status with the values the shell last saw. A new settings revision
 * rebases the copy's unsaved edits onto the published settings, and that copy becomes the new
 * saved base. A new save count turns the save's error, or the success text, into the notice. Any
 * later change of phase drops that notice.
 */
#include "ui/settings_sync.h"

#include "ui/settings_page.h"
#include "ui/shell.h"

namespace qro::ui {

void follow_published_settings(LauncherShell& shell, const orchestrator::SharedStatus& status) {
    if (status.settings_revision != shell.settings_revision_seen) {
        shell.settings_revision_seen = status.settings_revision;
        shell.settings_copy =
            settings::rebase_settings(shell.settings_copy, shell.settings_saved, status.published_settings);
        shell.settings_saved = status.published_settings;
    }
    if (status.settings_saves != shell.settings_saves_seen) {
        shell.settings_saves_seen = status.settings_saves;
        // A save error, when present, is shown instead of the success text.
        shell.settings_notice = status.settings_save_error
                                    ? Notice{*status.settings_save_error, NoticePage::Settings, NoticeKind::Failed}
                                    : Notice{std::string(kSettingsSaved), NoticePage::Settings, NoticeKind::Done};
        shell.settings_notice_phase = status.phase;
    } else if (shell.settings_notice && status.phase != shell.settings_notice_phase) {
        shell.settings_notice.reset();
    }
}

}  // namespace qro::ui
