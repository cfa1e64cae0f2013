// The entry: without a display it starts nothing; at its end it waits for the
// orchestrator however long it takes, and the log says so once it has waited
// its patience.

#include <gtest/gtest.h>

#include <thread>

#include "main/launcher.h"
#include "paths/paths.h"
#include "support/scratch.h"

namespace qro::entry {
namespace {

using namespace std::chrono_literals;

TEST(Entry, WaitsForTheOrchestratorPastItsPatienceAndSaysSo) {
    test::ScratchDir root;
    orchestrator::OrchestratorHandle handle;
    handle.ended = std::make_shared<orchestrator::EndSignal>();
    const auto begin = std::chrono::steady_clock::now();
    std::thread late([ended = handle.ended] {
        std::this_thread::sleep_for(400ms);
        ended->raise();
    });
    await_orchestrator_end(handle, root.path(), 50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms) << "returned before the orchestrator ended";
    late.join();
    const std::string log = test::read_file(root / "Logs/launcher.log");
    EXPECT_NE(log.find(std::string(kStillWaitingText) + "\n"), std::string::npos) << log;

    // An orchestrator that ends in time leaves no such line.
    test::ScratchDir other;
    await_orchestrator_end(handle, other.path(), 50ms);
    EXPECT_FALSE(std::filesystem::exists(other / "Logs/launcher.log"));
}

// A window ended by an error leaves its text in the log, and the orchestrator
// is told to quit and waited for as after any close.
TEST(Entry, AWindowEndedByAnErrorSaysSoAndStillStopsTheOrchestrator) {
    test::ScratchDir root;
    auto handle = orchestrator::start_orchestrator(root.path(), {}, {});
    end_after_window(handle, root.path(), std::unexpected(std::string("erreur interne de la fenêtre : boum")));
    EXPECT_TRUE(orchestrator::wait_for_orchestrator_end(handle, 0ms));
    const std::string log = test::read_file(root / "Logs/launcher.log");
    EXPECT_NE(log.find(" ERREUR erreur interne de la fenêtre : boum\n"), std::string::npos) << log;
}

// Without a display the program says why and ends before anything is started:
// no command reaches an orchestrator, nothing but its lock is written.
TEST(Entry, WithoutADisplayNothingIsStartedOrWritten) {
    test::ScratchDir root;
    test::EnvOverride install("QUILLMERE_ORVANE_ROOT", root.path().string());
    test::EnvOverride display("DISPLAY", std::nullopt);
    test::EnvOverride wayland("WAYLAND_DISPLAY", std::nullopt);
    const std::string args[] = {"quillmere-orvane", "--start", "--do", "backup"};
    ::testing::internal::CaptureStderr();
    const int code = run_launcher(args);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
    EXPECT_EQ(test::folder_entries(root.path()), std::vector<std::string>{"UserData"});
    EXPECT_EQ(test::folder_entries(root / "UserData"),
              std::vector<std::string>{paths::resolve_instance_lock_path(root.path()).filename().string()});
}

}  // namespace
}  // namespace qro::entry
