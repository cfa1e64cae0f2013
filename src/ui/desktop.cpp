#include "ui/desktop.h"

#include <fmt/format.h>

#include "ui/app.h"
#include "ui/home_page.h"
#include "ui/style.h"

namespace qro::ui {

namespace fs = std::filesystem;
using orchestrator::Command;

namespace {

// The notice, and the same line in the log.
void report(LauncherApp& app, std::string text) {
    send_command(app, Command{Command::LogLine{text}});
    app.desktop_notice = std::move(text);
}

void report_picker_failure(LauncherApp& app, std::string_view error) {
    report(app, fmt::format("Impossible d'ouvrir la fenêtre de choix : {}", error));
}

void keep_picker(LauncherApp& app, PickerPurpose purpose, std::expected<platform::Picker, std::string> picker) {
    if (!picker) {
        report_picker_failure(app, picker.error());
        return;
    }
    app.desktop_notice.reset();
    app.open_picker = OpenPicker{std::move(*picker), purpose};
}

void use_chosen_path(LauncherApp& app, PickerPurpose purpose, const fs::path& chosen) {
    switch (purpose) {
        case PickerPurpose::ClientFolder:
            app.settings_copy.client_dir = display_path(chosen);
            return;
        case PickerPurpose::AddPatch:
            send_command(app, Command{Command::AddPatch{chosen.string()}});
            return;
        case PickerPurpose::BuildPatch:
            send_command(app, Command{Command::BuildPatch{chosen.string()}});
            return;
        case PickerPurpose::AddAddOn:
            send_command(app, Command{Command::InstallAddOns{chosen.string()}});
            return;
        case PickerPurpose::InstallFolder:
            send_command(app, Command{Command::InstallToFolder{install_target_for(chosen).string()}});
            return;
    }
}

}  // namespace

void start_folder_picker(LauncherApp& app, PickerPurpose purpose, std::string_view title) {
    if (!app.open_picker) keep_picker(app, purpose, platform::show_folder_picker(title));
}

void start_file_picker(LauncherApp& app, PickerPurpose purpose, std::string_view title, std::string_view filter_name,
                       std::span<const std::string_view> extensions) {
    if (!app.open_picker) keep_picker(app, purpose, platform::show_file_picker(title, filter_name, extensions));
}

void open_folder(LauncherApp& app, const fs::path& folder) {
    auto opening = platform::open_folder(folder);
    if (!opening) {
        report(app, fmt::format("Impossible d'ouvrir le dossier {} : {}", display_path(folder), opening.error()));
        return;
    }
    app.desktop_notice.reset();
    app.folder_openings.push_back(PendingOpening{std::move(*opening), folder});
}

void take_desktop_answers(LauncherApp& app, FrameContext& context) {
    if (app.open_picker) {
        if (auto answer = app.open_picker->picker.poll()) {
            const PickerPurpose purpose = app.open_picker->purpose;
            app.open_picker.reset();
            if (!*answer) report_picker_failure(app, answer->error());
            else if (**answer) use_chosen_path(app, purpose, ***answer);
        }
    }
    std::erase_if(app.folder_openings, [&](PendingOpening& pending) {
        auto outcome = pending.opening.poll();
        if (!outcome) return false;
        if (!*outcome)
            report(app, fmt::format("Impossible d'ouvrir le dossier {} : {}", display_path(pending.folder),
                                    outcome->error()));
        return true;
    });
    if (app.open_picker || !app.folder_openings.empty()) context.request_repaint_after(0.1);
}

void draw_desktop_notice(const LauncherApp& app) {
    if (app.desktop_notice) label(*app.desktop_notice, {.colour = AMBER});
}

}  // namespace qro::ui
