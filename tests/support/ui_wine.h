#pragma once
// quillmere-orvane.exe, the Windows program, run under wine on the tests'
// virtual display (support/ui_program.h: ProgramOptions::wine): a wine prefix
// of the test's own, the names wine gives this system's paths, and the
// processes wine runs for a program.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/demo_install.h"
#include "support/ports_lock.h"
#include "support/scratch.h"
#include "support/virtual_display.h"

namespace qro::test {

// The name a Windows program under wine gives this path: its Z: drive.
std::string windows_path(const std::filesystem::path& path);

// A wine prefix made for one test, and its server, stopped and removed with it.
// Wine's sockets are made by its server: a server started in this test's
// network namespace binds the ports there, apart from the other tests'.
class WinePrefix {
public:
    // Its programs draw on that display: wine's desktop process, started with the
    // prefix, keeps the display it was started on.
    WinePrefix(const std::filesystem::path& folder, const std::string& display);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool ok() const { return ok_; }
    // The variables a wine program of this prefix runs with.
    std::vector<std::pair<std::string, std::string>> environment() const;

private:
    std::filesystem::path folder_;
    std::string display_;
    bool ok_ = false;
};

// The wine loader the programs run under.
std::filesystem::path wine_loader();

// Processes now running the Windows program `exe` under wine (zombies excluded):
// wine puts the program's path first on their command line, as the Windows
// program that started it named it; one started by its short name is known by
// the file its image maps.
std::vector<std::int64_t> running_windows_pids_of(const std::filesystem::path& exe);

// Tests of quillmere-orvane.exe on the Windows demo installation, each with a
// display and a wine prefix of its own. Skipped, saying so, while the Windows
// build holds no program (a build without the window's libraries).
class WindowsProgramOnDemo : public ::testing::Test {
protected:
    void SetUp() override;

    // The installation's folder as the Windows program names it, at this many
    // characters when set (a folder past MAX_PATH, or that holds programs past it).
    std::size_t root_length_ = 0;
    ScratchDir scratch_;
    VirtualDisplay display_;
    std::unique_ptr<WinePrefix> wine_;
    DemoInstallation demo_;
};

// The same with the demo's services, which bind the fixed local ports: whatever
// a test leaves running is stopped after it.
class WindowsProgramWithServices : public WindowsProgramOnDemo {
protected:
    void SetUp() override;
    void TearDown() override;

    // The launcher's log file as it is now, from `from` on.
    std::string log(std::size_t from = 0) const;
    std::size_t log_count(std::string_view text, std::size_t from = 0) const;
    // The databases a first start makes, there before the program runs.
    void install_databases_beforehand();
    // No server of the installation left (wine's or Linux's), no fixed port bound.
    void expect_everything_stopped();

    PortsLock lock_;
};

}  // namespace qro::test
