#pragma once
// The orchestrator thread against a real MariaDB and the stand-in servers,
// extractors, game client and wine: an installation in a scratch folder, the
// fixed ports checked free first, and whatever a test left running ended by pid.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/mariadb.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "platform/net.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/ports_lock.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/local_services.h"

namespace qro::test {

using namespace std::chrono_literals;
using orchestrator::Command;
using orchestrator::OrchestratorHandle;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using orchestrator::StatusHandle;

inline constexpr std::uint16_t kPorts[] = {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT};

// Each expected text is found in a later line than the one before; the first missing is returned.
inline std::optional<std::string> first_missing_in_order(const std::vector<std::string>& log,
                                                         const std::vector<std::string>& expected) {
    auto it = log.begin();
    for (const auto& text : expected) {
        it = std::find_if(it, log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
        if (it == log.end()) return text;
        ++it;
    }
    return std::nullopt;
}

#ifdef _WIN32
// Windows has no signals: each ends at once.
#define SIGKILL 9
inline void kill_all(const std::vector<std::int64_t>& pids, int) {
    for (auto pid : pids) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (!process) continue;
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}
#else
inline void kill_all(const std::vector<std::int64_t>& pids, int signal) {
    for (auto pid : pids) ::kill(static_cast<pid_t>(pid), signal);
}
#endif

// The program's limits with a test's polls and fixed pauses: the same waits,
// shorter. A readiness slice stays one poll long, as the program's is.
inline orchestrator::OrchestratorLimits test_limits() {
    orchestrator::OrchestratorLimits limits;
    limits.command_wait = 100ms;
    limits.mariadb_start_poll = 100ms;
    limits.mariadb_stop_poll = 50ms;
    limits.login_start_poll = 50ms;
    limits.world_ready_slice = 200ms;
    limits.world_ready_poll = 200ms;
    limits.world_stop_pause = 300ms;
    limits.world_stop_poll = 50ms;
    limits.saveall_wait = 300ms;
    limits.console_pause = 200ms;
    limits.delete_pause = 400ms;
    limits.tool_end_poll = 50ms;
    return limits;
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto port : kPorts)
            ASSERT_FALSE(platform::probe_local_port(port))
                << "port " << port << " is held by a program these tests did not start; stop it and run again";
        install_play_fixture(root(), bin_.path());
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", (bin_.path()).string() + ":" + (path ? path : ""));

        settings_.auto_backup = false;
        settings_.windowed = true;
    }

    void TearDown() override {
        if (handle_) {
            (void)handle_->command_sender.send(Command{Command::Quit{}});
            EXPECT_TRUE(orchestrator::wait_for_orchestrator_end(*handle_, test::scaled(200s)))
                << "the orchestrator did not end after Quit";
        }
        // Whatever a failed test left behind, by pid.
        kill_all(running_pids_of(wine()), SIGKILL);
        kill_all(running_pids_of(game()), SIGKILL);
        kill_all(running_pids_of(realmd_exe(root())), SIGKILL);
        kill_all(running_pids_of(mangosd_exe(root())), SIGKILL);
        EXPECT_TRUE(stop_servers_of_root(db_.context()));
        for (auto port : kPorts)
            EXPECT_TRUE(wait_until([&] { return !platform::probe_local_port(port); })) << "port " << port;
    }

    const std::filesystem::path& root() const { return db_.root(); }
    std::filesystem::path client_dir() const { return root() / "Client"; }
    std::filesystem::path game() const { return client_dir() / "WoW.exe"; }
    std::filesystem::path wine() const { return bin_ / "wine"; }
    // The running game: WoW.exe itself on Windows, the wine that runs it elsewhere.
    std::vector<std::int64_t> game_pids() const {
#ifdef _WIN32
        return running_pids_of(game());
#else
        return running_pids_of(wine());
#endif
    }

    // A second start: data folder initialised, client data extracted.
    void prepare_installed() {
        copy_initialized_datadir(root());
        install_extracted_client_data(root());
    }
    // A later start: the four databases imported too.
    void prepare_with_databases() {
        copy_installed_datadir(root());
        install_extracted_client_data(root());
    }

    void start(const orchestrator::OrchestratorLimits& limits = test_limits()) {
        handle_ = orchestrator::start_orchestrator(root(), settings_, {1920, 1080}, limits);
        ASSERT_TRUE(wait_until([&] { return !log().empty(); })) << "no first pass";
    }
    void send(Command command) { ASSERT_TRUE(handle_->command_sender.send(std::move(command))); }
    SharedStatus status() const { return handle_->status.snapshot_status(); }
    std::vector<std::string> log() const { return log_texts(handle_->status); }

    ::testing::AssertionResult reaches(Phase phase, std::chrono::milliseconds limit = 120s) {
        return comes_true([&] { return status().phase == phase; }, limit,
                          "instead of " + std::to_string(static_cast<int>(phase)));
    }

    // On failure the phase and the log tell where the program was.
    ::testing::AssertionResult comes_true(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                                          const std::string& what = "when the wait ended") {
        if (wait_until(condition, limit)) return ::testing::AssertionSuccess();
        const auto s = status();
        auto failure = ::testing::AssertionFailure()
                       << "phase " << static_cast<int>(s.phase) << " (" << s.message << ") " << what << "; log:";
        for (const auto& line : log()) failure << "\n  " << line.substr(0, 200);
        return failure;
    }

    // Waits a little: a line may follow the state change the test saw.
    ::testing::AssertionResult logged_in_order(const std::vector<std::string>& expected) {
        std::vector<std::string> lines;
        std::optional<std::string> missing;
        wait_until([&] {
            lines = log();
            missing = first_missing_in_order(lines, expected);
            return !missing;
        });
        if (!missing) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "not logged in order: \"" << *missing << "\"; log:";
        for (const auto& line : lines) failure << "\n  " << line.substr(0, 200);
        return failure;
    }

    // Every service down: the three ports closed and none of their processes left.
    ::testing::AssertionResult services_down() {
        const bool down = wait_until([&] {
            return std::ranges::none_of(kPorts, [](auto port) { return platform::probe_local_port(port); }) &&
                   running_pids_of(realmd_exe(root())).empty() && running_pids_of(mangosd_exe(root())).empty() &&
                   server_pids_of_root(root()).empty();
        });
        return down ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "a service is still up";
    }

    bool services_up() {
        return std::ranges::all_of(kPorts, [](auto port) { return platform::probe_local_port(port); });
    }

    PortsLock lock_;
    DatabaseRoot db_{"Quillmere Orvane"};
    ScratchDir bin_;
    std::optional<EnvOverride> path_;
    settings::Settings settings_;
    std::optional<OrchestratorHandle> handle_;
};

}  // namespace qro::test
