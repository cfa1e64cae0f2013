// The pickers are zenity's, the file manager is the one xdg-open chooses; both
// are looked up on PATH by their full path, never in the current folder, and
// run as children that the window polls.

#include "platform/desktop.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace qro::platform {
namespace {

// A path is far shorter; anything beyond is read and dropped, so that the
// picker never blocks on a full pipe.
constexpr std::size_t kAnswerLimit = 64 * 1024;

Result<std::filesystem::path> desktop_program(const std::string& name) {
    auto program = find_on_path(name);
    if (!program || !program->is_absolute()) return std::unexpected(name + " introuvable dans PATH");
    return *program;
}

Result<Child> start(const std::string& name, std::vector<std::string> args, bool answer) {
    auto program = desktop_program(name);
    QRO_TRY(program);
    SpawnRequest launch;
    launch.program = *program;
    launch.args = std::move(args);
    if (answer) launch.std_out = StreamTarget::pipe();
    auto child = spawn(launch);
    QRO_TRY(child, name);
    return std::move(*child);
}

std::string exit_text(const std::string& name, const ExitStatus& code) {
    if (!code) return name + " : " + code.error();
    return name + " a échoué (code " + std::to_string(*code) + ")";
}

}  // namespace

struct Picker::State {
    Child child;
    std::string output;
    std::optional<PickerAnswer> answer;

    void drain() {
        char buffer[4096];
        while (true) {
            auto n = child.std_out().read_ready(buffer, sizeof buffer);
            if (!n || *n == 0) return;
            output.append(buffer, std::min(*n, kAnswerLimit - std::min(output.size(), kAnswerLimit)));
        }
    }
};

Picker::Picker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Picker::Picker(Picker&& other) noexcept = default;
Picker& Picker::operator=(Picker&& other) noexcept = default;

Picker::~Picker() {
    if (state_ && !state_->answer && state_->child.valid()) {
        (void)state_->child.kill();  // the wait below reaps it
        (void)state_->child.wait();  // an abandoned picker: only reaped
    }
}

std::optional<PickerAnswer> Picker::poll() {
    if (!state_) return PickerAnswer(std::nullopt);  // moved from
    State& s = *state_;
    if (s.answer) return s.answer;
    s.drain();
    auto end = s.child.try_wait();
    if (!end) return std::nullopt;
    s.drain();
    s.child.std_out().close();
    // zenity ends with 0 on a choice and 1 when the dialog is cancelled or closed.
    if (!*end || (**end != 0 && **end != 1)) {
        s.answer = PickerAnswer(std::unexpected(exit_text("zenity", *end)));
    } else {
        std::string path = **end == 0 ? s.output.substr(0, s.output.find('\n')) : std::string();
        if (!path.empty() && path.back() == '\r') path.pop_back();
        s.answer = path.empty() ? PickerAnswer(std::nullopt) : PickerAnswer(std::filesystem::path(path));
    }
    return s.answer;
}

namespace {

Result<Picker> show_picker(std::vector<std::string> args) {
    auto child = start("zenity", std::move(args), true);
    QRO_TRY(child);
    auto state = std::make_unique<Picker::State>();
    state->child = std::move(*child);
    return Picker(std::move(state));
}

}  // namespace

Result<Picker> show_folder_picker(std::string_view title) {
    return show_picker({"--file-selection", "--directory", "--title=" + std::string(title)});
}

Result<Picker> show_file_picker(std::string_view title, std::string_view filter_name,
                                std::span<const std::string_view> extensions) {
    std::string filter = std::string(filter_name) + " |";
    for (std::string_view extension : extensions) filter += " *." + std::string(extension);
    return show_picker({"--file-selection", "--title=" + std::string(title), "--file-filter=" + filter});
}

struct FolderOpening::State {
    Child child;
    std::optional<Result<void>> outcome;
};

FolderOpening::FolderOpening(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderOpening::FolderOpening(FolderOpening&& other) noexcept = default;
FolderOpening& FolderOpening::operator=(FolderOpening&& other) noexcept = default;
// The child is released, never ended: a file manager may run in the opener's place.
FolderOpening::~FolderOpening() = default;

std::optional<Result<void>> FolderOpening::poll() {
    if (!state_) return Result<void>();  // moved from
    State& s = *state_;
    if (s.outcome) return s.outcome;
    auto end = s.child.try_wait();
    if (!end) return std::nullopt;
    if (*end && **end == 0) s.outcome = Result<void>();
    else s.outcome = std::unexpected(exit_text("xdg-open", *end));
    return s.outcome;
}

Result<FolderOpening> open_folder(const std::filesystem::path& folder, MissingFolder missing) {
    if (missing == MissingFolder::Made) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    auto child = start("xdg-open", {folder.string()}, false);
    QRO_TRY(child);
    auto state = std::make_unique<FolderOpening::State>();
    state->child = std::move(*child);
    return FolderOpening(std::move(state));
}

}  // namespace qro::platform
