/*
 * Starts the program built here (or, through ProgramOptions::wine, the Windows one under wine) as
 * a child process on a virtual display. Its environment is set so that it writes a screenshot, an
 * optional frame count, and its standard output and errors to files in a work folder. ProgramRun
 * owns the child, killing and reaping it when it outlives its wait or the object itself. Helpers
 * then read screenshots or live window captures and count or average pixels over rectangles, which
 * come from headless layouts (laid_out, play_button_when_ready). Both fixtures lay out a demo
 * installation for each test; the one with services checks the fixed ports are free first and
 * kills leftover servers afterwards.
 */
#include "support/ui_program.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <signal.h>

#include "credentials/credentials.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/ui_harness.h"
#include "support/ui_wine.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::test {

// All three output paths sit in `work`, which the next line creates before the program can write
// there.
ProgramRun::ProgramRun(const VirtualDisplay& display, const fs::path& work, const ProgramOptions& options)
    : screenshot_(work / "capture.png"), frame_count_(work / "frames"), errors_(work / "program.err") {
    fs::create_directories(work);
    platform::SpawnRequest launch;
    launch.program = QRO_PROGRAM_PATH;
    launch.args = options.args;
    // DISPLAY falls back to the virtual display's own name when no other is given.
    launch.env = {{"DISPLAY", options.display.value_or(display.name())},
                  {"QUILLMERE_ORVANE_ROOT", options.root.string()},
                  {"QRO_SCREENSHOT", screenshot_.string()}};
    // Under wine the list is rebuilt: no root variable, since the Windows program finds its
    // installation from its own folder, and a Z: name for the screenshot.
    if (options.wine) {
        // The program the Windows demo holds in its installation folder
        // (support/demo_install.h), where its README puts it: it finds the
        // installation from its own folder.
        launch.program = wine_loader();
        // The Windows program goes ahead of the caller's arguments, so the loader receives it as
        // its first argument.
        launch.args.insert(launch.args.begin(), (options.root / kWindowsProgram).string());
        launch.env = {{"DISPLAY", options.display.value_or(display.name())},
                      {"QRO_SCREENSHOT", windows_path(screenshot_)}};
        for (auto& variable : options.wine->environment()) launch.env.push_back(std::move(variable));
    } else if (options.path) {
        launch.env.emplace_back("PATH", *options.path);
    } else if (options.path_first) {
        const char* path = std::getenv("PATH");
        launch.env.emplace_back("PATH", options.path_first->string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    // A file written at each frame: only where it is read.
    if (options.count_frames)
        launch.env.emplace_back("QRO_FRAME_COUNT", options.wine ? windows_path(frame_count_) : frame_count_.string());
    // Under AddressSanitizer: the window system's libraries (glfw's X extensions,
    // the GL driver) are unloaded before the leak check, so what they keep can be
    // neither named nor suppressed. Everything else is still checked.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The leak setting is appended after whatever this process inherited; with nothing inherited
    // the value is ":detect_leaks=0".
    launch.env.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    launch.std_out = platform::StreamTarget::to_file(work / "program.out");
    launch.std_err = platform::StreamTarget::to_file(errors_);
    // A failed spawn leaves child_ invalid: started() is then false and wait() gives none.
    if (auto child = platform::spawn(launch)) child_ = std::move(*child);
}

// Only a child that has not already ended is killed; an ended one was reaped by try_wait.
ProgramRun::~ProgramRun() {
    if (child_.valid() && !child_.try_wait()) {
        (void)child_.kill();  // the wait below reaps it
        (void)child_.wait();  // killed: only reaped
    }
}

std::optional<int> ProgramRun::wait(std::chrono::seconds limit) {
    if (!child_.valid()) return std::nullopt;
    // The limit is scaled before use. An empty result means time ran out; an empty inner value
    // means the wait itself failed.
    auto end = child_.wait_for(scaled(limit));
    if (!end) {
        (void)child_.kill();  // the wait below reaps it
        (void)child_.wait();  // killed: only reaped
        return std::nullopt;
    }
    if (!*end) return std::nullopt;  // the wait failed: no exit code to give
    return **end;
}

bool ProgramRun::signal(int number) {
    // False when the program never started, has already ended, or kill() refuses.
    return child_.valid() && !child_.try_wait() && ::kill(static_cast<pid_t>(child_.id()), number) == 0;
}

std::uint64_t ProgramRun::frames_drawn() const {
    std::error_code ec;
    if (!fs::exists(frame_count_, ec)) return 0;
    const std::string text = read_file(frame_count_);
    std::uint64_t frames = 0;
    // Text that does not start with digits leaves the count at 0, for example a file caught empty
    // between writes; "120\n" gives 120.
    std::from_chars(text.data(), text.data() + text.size(), frames);
    return frames;
}

std::string ProgramRun::error_output() const {
    std::error_code ec;
    return fs::exists(errors_, ec) ? read_file(errors_) : std::string();
}

namespace {

// Coordinates are truncated, then clamped to the image: min (-5, 2.7) and max (20, 9) on a
// 16-pixel-wide image visit x 0..15 and y 2..8. `f` gets a pointer to each pixel's four RGBA
// bytes.
template <typename F>
void for_each_pixel(const ui::RgbaImage& image, ImVec2 min, ImVec2 max, F&& f) {
    const int x0 = std::clamp(int(min.x), 0, image.width), x1 = std::clamp(int(max.x), 0, image.width);
    const int y0 = std::clamp(int(min.y), 0, image.height), y1 = std::clamp(int(max.y), 0, image.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) f(&image.pixels[(std::size_t(y) * image.width + x) * 4]);
}

}  // namespace

void ProgramOnDemo::SetUp() {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    demo_ = lay_out_demo_installation(scratch_ / "demo");
}

ui::RgbaImage ProgramOnDemo::run(std::vector<std::string> args) {
    // Every call in one test reuses the same work folder, so a later run overwrites the previous
    // run's files.
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = std::move(args), .path_first = demo_.bin});
    EXPECT_TRUE(program.started());
    // Errors are attached to the message, and the screenshot is still loaded, so a missing one
    // fails the test as well.
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0) << program.error_output();
    return load_png(program.screenshot());
}

ui::RgbaImage window_picture(const VirtualDisplay& display) {
    auto pixels = display.capture(kProgramWindowTitle);
    if (!pixels) return {};
    return ui::RgbaImage{pixels->width, pixels->height, std::move(pixels->rgba)};
}

bool redrawn(const VirtualDisplay& display, const ui::RgbaImage& before, std::chrono::milliseconds deadline) {
    return wait_until(
        [&] {
            const ui::RgbaImage now = window_picture(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A picture counts only when it differs from `before` and two captures 50 ms apart
            // agree, which rules out a frame caught mid-draw.
            return now.pixels != before.pixels && window_picture(display).pixels == now.pixels;
        },
        deadline);
}

ui::RgbaImage load_png(const fs::path& file) {
    std::error_code ec;
    const std::string bytes = fs::exists(file, ec) ? read_file(file) : std::string();
    auto image = ui::decode_image(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(image) << file;
    return image ? *image : ui::RgbaImage{};
}

// The first item in layout order with both matching text and kind is returned.
const ui::TraceItem& laid_out(const std::vector<ui::TraceItem>& items, std::string_view text, ui::WidgetKind kind) {
    for (const ui::TraceItem& item : items)
        if (item.text == text && item.kind == kind) return item;
    throw std::runtime_error("not laid out: " + std::string(text));
}

ui::TraceItem play_button_when_ready() {
    AppHarness ready;
    ready.set_status([](orchestrator::SharedStatus& s) {
        s.phase = orchestrator::Phase::Ready;
        s.db_ok = s.auth_ok = s.world_ok = true;
        s.client.exe_present = true;
        s.client.version = std::array<std::uint16_t, 4>{2, 4, 3, 8606};
    });
    // The button is read from the trace after three frames have been laid out with this status.
    ready.frames(3);
    return laid_out(ready.ui.trace().items, "JOUER", ui::WidgetKind::Button);
}

int coloured(const ui::RgbaImage& shot, const ui::TraceItem& item, ui::Rgb colour, int tolerance) {
    return count_pixels(shot, item.min, item.max, colour, tolerance);
}

int count_pixels(const ui::RgbaImage& image, ImVec2 min, ImVec2 max, ui::Rgb colour, int tolerance) {
    int count = 0;
    for_each_pixel(image, min, max, [&](const unsigned char* p) {
        // Each channel is checked separately and alpha is ignored: against (200, 50, 50) with
        // tolerance 40, the pixel (230, 60, 15) counts but (245, 50, 50) does not.
        if (std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
            std::abs(p[2] - colour.b) <= tolerance)
            ++count;
    });
    return count;
}

double mean_channel(const ui::RgbaImage& image, ImVec2 min, ImVec2 max, int channel) {
    double sum = 0;
    long count = 0;
    for_each_pixel(image, min, max, [&](const unsigned char* p) {
        // Channel 3 is the per-pixel mean of red, green and blue, so (30, 60, 90) adds 60. A
        // rectangle clamped to nothing gives 0.0.
        sum += channel == 3 ? (p[0] + p[1] + p[2]) / 3.0 : p[channel];
        ++count;
    });
    return count ? sum / count : 0.0;
}

void ProgramWithServices::SetUp() {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    // The ports are checked before the installation is laid out, so a busy port fails the test
    // early.
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT}) expect_port_free(port);
    demo_ = lay_out_demo_installation(scratch_ / "demo");
}

void ProgramWithServices::TearDown() {
    // Whatever a failed test left running.
    for (const fs::path& exe : {mangosd_exe(demo_.root), realmd_exe(demo_.root)})
        for (auto pid : running_pids_of(exe)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Processes are killed outright first; the installation's remaining servers are then stopped
    // by root.
    stop_servers_of_root({demo_.root, {}});
}

std::string ProgramWithServices::log() const {
    std::error_code ec;
    const fs::path file = demo_.root / "Logs" / "launcher.log";
    return fs::exists(file, ec) ? read_file(file) : std::string();
}

std::size_t ProgramWithServices::log_count(std::string_view text) const {
    const std::string all = log();
    std::size_t count = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

void ProgramWithServices::install_databases_beforehand() {
    // The credentials file is written first and the data folder copied after, both under the
    // demo's root.
    write_file(paths::resolve_credentials_path(demo_.root), credentials::serialize_credentials(test_credentials()));
    copy_installed_datadir(demo_.root);
}

void ProgramWithServices::expect_everything_stopped() {
    EXPECT_TRUE(running_pids_of(mangosd_exe(demo_.root)).empty());
    EXPECT_TRUE(running_pids_of(realmd_exe(demo_.root)).empty());
    // MariaDB closes its port first, then ends.
    EXPECT_TRUE(wait_until([&] { return server_pids_of_root(demo_.root).empty(); }, std::chrono::seconds(30)));
    // Every port is probed, even after an earlier expectation has failed, and each failure names
    // its port.
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT})
        EXPECT_FALSE(platform::probe_local_port(port)) << port;
}

}  // namespace qro::test
