#pragma once
// The desktop's own dialogs and file manager: the native folder and file
// pickers and opening a folder. None of them makes the caller wait: the window
// keeps drawing while a picker is open and asks, each frame, whether it ended.
// A platform serves a picker with a child process or with a modal dialog on a
// thread of its own; the caller cannot tell.
//
// Here the pickers are zenity's and folders open with xdg-open, both found on
// PATH by their full path (never in the current folder; tests put fakes there),
// each a child the window polls once a frame (`Picker`, `FolderOpening`): a
// picker still open when the window goes is ended, an opener is reaped when it
// ends and its failure reported. On Windows the picker is the system's dialog
// (`IFileOpenDialog`) on a thread of its own; a picker dropped while open has a
// thread of its own ask the dialog to close until it does (under wine a dialog
// heeds that only after about two seconds), so the window never waits for it.
// The folder opens through the shell (`ShellExecuteExW`, "explore"), asked on a
// thread too, as the shell may take its time. Under wine the dialogs need an X
// display: `scripts/test.sh` runs the Windows tests under `xvfb-run`, and they
// are skipped without one.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace qro::platform {

// What a picker gave: the path chosen, none when the player cancelled, or why
// it failed.
using PickerAnswer = Result<std::optional<std::filesystem::path>>;

// A picker on the screen. Dropping it while it is open closes it.
class Picker {
public:
    struct State;  // the platform's own
    explicit Picker(std::unique_ptr<State> state);
    Picker(Picker&& other) noexcept;
    Picker& operator=(Picker&& other) noexcept;
    ~Picker();

    // Never waits: nothing while the picker is open, then its answer (again at
    // every later call).
    std::optional<PickerAnswer> poll();

private:
    std::unique_ptr<State> state_;
};

// Shows the folder picker. The error says why it cannot be shown, naming the
// missing program ("zenity introuvable dans PATH").
Result<Picker> show_folder_picker(std::string_view title);

// Shows the file picker with one named filter of extensions (without their
// dot, e.g. "mpq" and "MPQ").
Result<Picker> show_file_picker(std::string_view title, std::string_view filter_name,
                                std::span<const std::string_view> extensions);

// The file manager asked to open a folder. Dropping it lets the opener run on.
class FolderOpening {
public:
    struct State;
    explicit FolderOpening(std::unique_ptr<State> state);
    FolderOpening(FolderOpening&& other) noexcept;
    FolderOpening& operator=(FolderOpening&& other) noexcept;
    ~FolderOpening();

    // Never waits: nothing while the opener runs, then whether it succeeded.
    std::optional<Result<void>> poll();

private:
    std::unique_ptr<State> state_;
};

// What open_folder does with a folder that does not exist: the file manager
// says so, or it is made first with those above it (one that cannot be made is
// then the file manager's to say).
enum class MissingFolder : bool { Said, Made };

// Asks the file manager, found by its full path, to open the folder. The
// error says why it cannot be asked, naming the missing program.
Result<FolderOpening> open_folder(const std::filesystem::path& folder, MissingFolder missing = MissingFolder::Said);

}  // namespace qro::platform
