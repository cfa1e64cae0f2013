#pragma once
// The window of a launcher started while another one has this installation
// open (a double click, a shortcut clicked while the first window is hidden):
// it says so and closes with its one button. Nothing else runs beside it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/frame.h"

namespace qro::ui {

inline constexpr std::string_view kAlreadyOpenText = "Le launcher est déjà ouvert pour cette installation.";
inline constexpr int kAlreadyOpenWidth = 560;
inline constexpr int kAlreadyOpenHeight = 190;

struct AlreadyOpenWindow {
    std::filesystem::path install_root;
    // --quit-after closes it too.
    std::optional<std::chrono::steady_clock::time_point> close_deadline;
};

// Builds it and prepares the window's look in the current ImGui context.
AlreadyOpenWindow new_already_open_window(std::filesystem::path install_root,
                                          std::optional<std::uint64_t> close_after_seconds);

// One frame, between the toolkit's NewFrame and Render.
void draw_already_open_window(AlreadyOpenWindow& window, FrameContext& context);

}  // namespace qro::ui
