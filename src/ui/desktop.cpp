/*
 * Starts desktop pickers and folder openings for the window's buttons, then polls them once per
 * frame in take_desktop_answers and acts on what comes back. At most one picker is kept in
 * shell.open_picker, together with the purpose that opened it, while any number of folder openings
 * wait in shell.folder_openings. A chosen path either fills the settings copy or becomes an
 * orchestrator command. Each failure goes to the log and to shell.desktop_notice, on the page of
 * the button that caused it, and each successful start clears that notice.
 */
#include "ui/desktop.h"

#include <fmt/format.h>

#include "platform/utf8.h"
#include "shared/result.h"
#include "ui/controls.h"
#include "ui/home_page.h"
#include "ui/shell.h"
#include "ui/style.h"

namespace qro::ui {

namespace fs = std::filesystem;
using orchestrator::Command;

namespace {

// The page whose buttons open a picker for this purpose.
NoticePage picker_page(PickerPurpose purpose) {
    switch (purpose) {
    case PickerPurpose::ClientFolder: return NoticePage::Settings;
    case PickerPurpose::AddPatch:
    case PickerPurpose::BuildPatch: return NoticePage::Patches;
    case PickerPurpose::AddAddOn: return NoticePage::AddOns;
    case PickerPurpose::InstallFolder: return NoticePage::Home;
    }
    // Every case above returns, so this is reached only for a value outside the named purposes.
    return NoticePage::Home;
}

// The notice, and the same line in the log.
void report(LauncherShell& shell, std::string text, NoticePage page) {
    // The log command copies the text before it is moved into the notice; in the other order it
    // would log a moved-from string.
    send_command(shell, Command{Command::LogLine{text}});
    shell.desktop_notice = Notice{std::move(text), page, NoticeKind::Failed};
}

void report_picker_failure(LauncherShell& shell, PickerPurpose purpose, std::string_view error) {
    report(shell, fmt::format("Impossible d'ouvrir la fenêtre de choix : {}", error), picker_page(purpose));
}

void keep_picker(LauncherShell& shell, PickerPurpose purpose, Result<platform::Picker> picker) {
    // On failure nothing is stored, so open_picker stays empty and the next click can try again.
    if (!picker) {
        report_picker_failure(shell, purpose, picker.error());
        return;
    }
    shell.desktop_notice.reset();
    shell.open_picker = OpenPicker{std::move(*picker), purpose};
}

void use_chosen_path(LauncherShell& shell, PickerPurpose purpose, const fs::path& chosen) {
    // The client folder only edits the settings copy and takes path_text as it is, without the
    // exact check below.
    if (purpose == PickerPurpose::ClientFolder) {
        shell.settings_copy.client_dir = platform::path_text(chosen);
        return;
    }
    // A command names the file by its text, which must name it again: a name
    // that is no UTF-8 text is refused, as the Windows picker refuses it.
    const fs::path target = purpose == PickerPurpose::InstallFolder ? install_target_for(chosen) : chosen;
    auto text = platform::exact_path_text(target);
    if (!text) {
        report_picker_failure(shell, purpose,
                              platform::path_text(target) + " : nom de fichier illisible (caractère invalide)");
        return;
    }
    switch (purpose) {
    // Already handled by the early return above; listed so the switch names every purpose.
    case PickerPurpose::ClientFolder: return;
    case PickerPurpose::AddPatch: send_command(shell, Command{Command::AddPatch{std::move(*text)}}); return;
    case PickerPurpose::BuildPatch: send_command(shell, Command{Command::BuildPatch{std::move(*text)}}); return;
    case PickerPurpose::AddAddOn: send_command(shell, Command{Command::InstallAddOns{std::move(*text)}}); return;
    case PickerPurpose::InstallFolder: send_command(shell, Command{Command::InstallToFolder{std::move(*text)}}); return;
    }
}

}  // namespace

void start_folder_picker(LauncherShell& shell, PickerPurpose purpose, std::string_view title) {
    // While a picker is open the request is dropped, not queued.
    if (!shell.open_picker) keep_picker(shell, purpose, platform::show_folder_picker(title));
}

void start_file_picker(LauncherShell& shell, PickerPurpose purpose, std::string_view title,
                       std::string_view filter_name, std::span<const std::string_view> extensions) {
    if (!shell.open_picker) keep_picker(shell, purpose, platform::show_file_picker(title, filter_name, extensions));
}

void open_folder(LauncherShell& shell, const fs::path& folder, NoticePage page, platform::MissingFolder missing) {
    auto opening = platform::open_folder(folder, missing);
    if (!opening) {
        report(shell,
               fmt::format("Impossible d'ouvrir le dossier {} : {}", platform::shown_path(folder), opening.error()),
               page);
        return;
    }
    shell.desktop_notice.reset();
    // The folder and page are kept so that a failure reported later by the opener lands on the
    // page that asked.
    shell.folder_openings.push_back(PendingOpening{std::move(*opening), folder, page});
}

void take_desktop_answers(LauncherShell& shell) {
    if (shell.open_picker) {
        // poll gives nothing while the picker still runs; a Result holding an empty path means the
        // user cancelled, which does nothing.
        if (auto answer = shell.open_picker->picker.poll()) {
            const PickerPurpose purpose = shell.open_picker->purpose;
            // The picker is released before its answer is used, so the next click can open another
            // one.
            shell.open_picker.reset();
            if (!*answer) report_picker_failure(shell, purpose, answer->error());
            else if (**answer) use_chosen_path(shell, purpose, ***answer);
        }
    }
    // Openings whose poll has an outcome, success or failure, are removed; those still running
    // stay for the next frame.
    std::erase_if(shell.folder_openings, [&](PendingOpening& pending) {
        auto outcome = pending.opening.poll();
        if (!outcome) return false;
        if (!*outcome)
            report(shell,
                   fmt::format("Impossible d'ouvrir le dossier {} : {}", platform::shown_path(pending.folder),
                               outcome->error()),
                   pending.page);
        return true;
    });
}

void draw_desktop_notice(const LauncherShell& shell, NoticePage page) {
    // The notice shows only on the page it names, so other pages draw nothing.
    if (shell.desktop_notice && shell.desktop_notice->page == page)
        label(shell.desktop_notice->text, {.colour = notice_colour(shell.desktop_notice->kind)});
}

}  // namespace qro::ui
