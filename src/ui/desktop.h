#pragma once
// The desktop's pickers and file manager as the window uses them. A picker
// runs while the window keeps drawing; each frame takes its answer once it has
// one and acts on it for the button that opened it. A folder opening is
// followed until its opener ends. What cannot be done is said in a notice and
// sent to the orchestrator for the log (the window never writes the log).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/desktop.h"
#include "shared/records.h"

namespace qro::ui {

struct LauncherShell;

// What the chosen path is for.
enum class PickerPurpose : std::uint8_t { ClientFolder, AddPatch, BuildPatch, AddAddOn, InstallFolder };

struct OpenPicker {
    platform::Picker picker;
    PickerPurpose purpose;
};

struct PendingOpening {
    platform::FolderOpening opening;
    std::filesystem::path folder;
    NoticePage page;  // of the button that asked for it
};

// Shows a picker for that purpose; nothing while another one is open.
void start_folder_picker(LauncherShell& shell, PickerPurpose purpose, std::string_view title);
void start_file_picker(LauncherShell& shell, PickerPurpose purpose, std::string_view title,
                       std::string_view filter_name, std::span<const std::string_view> extensions);

// Asks the file manager to open the folder (a full path) for a button of that page.
void open_folder(LauncherShell& shell, const std::filesystem::path& folder, NoticePage page,
                 platform::MissingFolder missing = platform::MissingFolder::Said);

// Once per frame: takes the picker's answer and the openers' ends that have
// come. Waiting for them costs no more frames than the idle rate: a picker
// that closes gives the window back its focus, which wakes it at once.
void take_desktop_answers(LauncherShell& shell);

// The last picker or folder opening that failed, beside the buttons of its page
// that open them.
void draw_desktop_notice(const LauncherShell& shell, NoticePage page);

}  // namespace qro::ui
