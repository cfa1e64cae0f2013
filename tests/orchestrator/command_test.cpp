/*
 * Checks that Command keeps its variant layout and crosses the window-to-orchestrator channel
 * intact. The static_asserts pin the number of alternatives and a few of their positions. One test
 * sends five commands from another thread and expects each back, in order and equal. Another shows
 * that a send to a receiver that is gone fails and returns the command.
 */
#include "orchestrator/command.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

namespace qro::orchestrator {
namespace {

using namespace std::chrono_literals;

// Nothing stores the variant numbers, but the window and entry rely on the
// declaration order staying that of the command table.
static_assert(std::variant_size_v<decltype(Command::value)> == 42);
// Positions 0, 20, 22, 37, 38 and 41 are pinned, so adding or moving an alternative before any of
// them breaks the build here first.
static_assert(std::is_same_v<std::variant_alternative_t<0, decltype(Command::value)>, Command::StartServer>);
static_assert(std::is_same_v<std::variant_alternative_t<20, decltype(Command::value)>, Command::LoadTablePage>);
static_assert(std::is_same_v<std::variant_alternative_t<22, decltype(Command::value)>, Command::ApplySettings>);
static_assert(std::is_same_v<std::variant_alternative_t<37, decltype(Command::value)>, Command::Quit>);
static_assert(std::is_same_v<std::variant_alternative_t<38, decltype(Command::value)>, Command::LogLine>);
static_assert(std::is_same_v<std::variant_alternative_t<41, decltype(Command::value)>, Command::InsertRow>);

TEST(Command, TravelsWholeFromTheWindowToTheOrchestrator) {
    auto [sender, receiver] = shared::make_channel<Command>();
    settings::Settings changed;
    changed.conf["Rate.XP.Kill"] = "2";
    const Command sent[] = {
        {Command::LoadTablePage{"tbcmangos", "creature", "id > 5", Command::SortOrder{"guid", false}, 400}},
        {Command::CreateAccount{"joueur", "secret", 3}},
        {Command::ApplySettings{changed, settings::Settings{}}},
        {Command::SetRandomBotCount{4000000000u}},
        {Command::Quit{}},
    };
    // The sender is copied into the thread's capture. ASSERT_TRUE inside the lambda only leaves
    // the lambda, so a failed send shows up as a timeout on the receiving side.
    std::thread window([&, tx = sender] {
        for (const auto& c : sent) ASSERT_TRUE(tx.send(c));
    });
    for (const auto& expected : sent) {
        // The five-second limit ends the test on a lost command instead of letting it hang.
        auto got = receiver.recv_timeout(5s);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected);
    }
    window.join();
}

TEST(Command, ASendAfterTheOrchestratorHasEndedHandsTheCommandBack) {
    auto [sender, receiver] = shared::make_channel<Command>();
    // Assigning an empty receiver drops the channel's only receiving end, as an orchestrator that
    // has ended would.
    receiver = CommandReceiver();
    auto result = sender.send({Command::BackupNow{"test automatique"}});
    ASSERT_FALSE(result);
    // The error carries the whole command, so the caller keeps what it tried to send.
    EXPECT_EQ(result.error(), Command{Command::BackupNow{"test automatique"}});
}

}  // namespace
}  // namespace qro::orchestrator
