#pragma once

// The real program started on a virtual display, what its last frame showed
// (the screenshot it writes under QRO_SCREENSHOT) and how many frames it drew
// (QRO_FRAME_COUNT).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/process.h"
#include "support/demo_install.h"
#include "support/ports_lock.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "ui/frame.h"
#include "ui/images.h"
#include "ui/style.h"

namespace qro::test {

class WinePrefix;

struct ProgramOptions {
    std::filesystem::path root{};
    std::vector<std::string> args{};
    std::optional<std::filesystem::path> path_first{};  // a folder put first on PATH (the stand-in wine)
    std::optional<std::string> path{};                  // PATH itself, in place of the launcher's own
    std::optional<std::string> display{};               // DISPLAY instead of the virtual display's
    // The Windows program of the Windows demo at `root`, under wine in this
    // prefix (support/ui_wine.h), instead of this build's.
    const WinePrefix* wine = nullptr;
    // Whether it tells how many frames it has drawn (ProgramRun::frames_drawn).
    bool count_frames = false;
};

// One start of the program; its output goes to files in `work`.
class ProgramRun {
public:
    ProgramRun(const VirtualDisplay& display, const std::filesystem::path& work, const ProgramOptions& options);
    // A test that fails before its wait leaves no program behind.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    bool started() const { return child_.valid(); }
    // Whether it has ended (its exit code is then wait()'s).
    bool ended() { return child_.valid() && child_.try_wait().has_value(); }
    // The exit code, or none when the program did not end in time (scaled; it is
    // then killed).
    std::optional<int> wait(std::chrono::seconds limit);
    // Sends the signal to the program (SIGTERM as a logout does, SIGKILL as a crash).
    bool signal(int number);
    std::string error_output() const;
    const std::filesystem::path& screenshot() const { return screenshot_; }
    // How many frames its window has drawn so far (0 before the first), when
    // started to count them.
    std::uint64_t frames_drawn() const;

private:
    platform::Child child_;
    std::filesystem::path screenshot_;
    std::filesystem::path frame_count_;
    std::filesystem::path errors_;
};

// What the program's window shows on the display now; an empty image while it
// has no such window or does not show it yet.
ui::RgbaImage window_picture(const VirtualDisplay& display);
// Whether the program's window comes to show a picture other than `before`
// that stays the same a moment (not one caught while drawn), within the
// deadline: what was sent before has been drawn.
bool redrawn(const VirtualDisplay& display, const ui::RgbaImage& before, std::chrono::milliseconds deadline);

// The screenshot's pixels (an empty image, with a test failure, when it cannot be read).
ui::RgbaImage load_png(const std::filesystem::path& file);

// How many pixels of the rectangle lie within `tolerance` of the colour on each channel.
int count_pixels(const ui::RgbaImage& image, ImVec2 min, ImVec2 max, ui::Rgb colour, int tolerance);
// The item of that text and kind in a layout of the headless frames; its
// absence throws, failing the test.
const ui::TraceItem& laid_out(const std::vector<ui::TraceItem>& items, std::string_view text,
                              ui::WidgetKind kind = ui::WidgetKind::Label);
// JOUER as the headless frames lay it out once the world is up and the client valid.
ui::TraceItem play_button_when_ready();
// How many pixels of the item's box are within `tolerance` of the colour.
int coloured(const ui::RgbaImage& shot, const ui::TraceItem& item, ui::Rgb colour, int tolerance = 40);
// The mean of one channel (0 red, 1 green, 2 blue) or of the three (3) over the rectangle.
double mean_channel(const ui::RgbaImage& image, ImVec2 min, ImVec2 max, int channel);

// Tests of the program on a demo installation, each run on a virtual display.
class ProgramOnDemo : public ::testing::Test {
protected:
    void SetUp() override;
    // Runs the program to its end (60 s at most) and returns its last frame.
    ui::RgbaImage run(std::vector<std::string> args);

    ScratchDir scratch_;
    VirtualDisplay display_;
    DemoInstallation demo_;
};

// The title of the program's window.
inline constexpr std::string_view kProgramWindowTitle = "Quillmere Rizavad Orvane";

// Tests of the program with the demo installation's services, which bind the
// fixed local ports: whatever a test leaves running is stopped after it.
class ProgramWithServices : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The launcher's log file as it is now.
    std::string log() const;
    std::size_t log_count(std::string_view text) const;
    // No server process of the installation left, no fixed port bound.
    void expect_everything_stopped();
    // The databases a first start makes, there before the program runs: the
    // data folder with them installed and the credentials it was made with.
    void install_databases_beforehand();

    PortsLock lock_;
    ScratchDir scratch_;
    VirtualDisplay display_;
    DemoInstallation demo_;
};

}  // namespace qro::test
