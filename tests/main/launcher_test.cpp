// The entry's end: it waits for the orchestrator however long it takes, and
// the log says so once it has waited its patience.

#include <gtest/gtest.h>

#include <thread>

#include "main/launcher.h"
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

}  // namespace
}  // namespace qro::entry
