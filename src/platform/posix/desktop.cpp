// The pickers are zenity's, the file manager is the one xdg-open chooses; both
// are looked up on PATH by their full path, never in the current folder.

#include "platform/desktop.h"

#include <string>
#include <vector>

#include "platform/process.h"

namespace qro::platform {
namespace {

std::optional<std::filesystem::path> desktop_program(const std::string& name) {
    auto program = find_on_path(name);
    if (!program || !program->is_absolute()) return std::nullopt;
    return program;
}

// Runs zenity and reads the one path it prints when the player chose one.
std::optional<std::filesystem::path> run_picker(std::vector<std::string> args) {
    auto zenity = desktop_program("zenity");
    if (!zenity) return std::nullopt;
    SpawnRequest launch;
    launch.program = *zenity;
    launch.args = std::move(args);
    launch.std_out = StreamTarget::pipe();
    auto child = spawn(launch);
    if (!child) return std::nullopt;
    std::string output;
    read_lines(child->std_out(), [&](std::string_view line) {
        if (output.empty()) output = line;
    });
    if (child->wait() != 0) return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return std::nullopt;
    return std::filesystem::path(output);
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
    return run_picker({"--file-selection", "--directory", "--title=" + std::string(title)});
}

std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                               std::span<const std::string_view> extensions) {
    std::string filter = std::string(filter_name) + " |";
    for (std::string_view extension : extensions) filter += " *." + std::string(extension);
    return run_picker({"--file-selection", "--title=" + std::string(title), "--file-filter=" + filter});
}

void open_folder(const std::filesystem::path& folder) {
    auto opener = desktop_program("xdg-open");
    if (!opener) return;
    SpawnRequest launch;
    launch.program = *opener;
    launch.args = {folder.string()};
    if (auto child = spawn(launch)) child->release();
}

}  // namespace qro::platform
