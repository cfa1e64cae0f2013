/*
 * Checks that spawn_game_client starts WoW.exe from the given client folder with no arguments,
 * that folder as working directory and all three standard streams on the null device, and that the
 * returned handle's id matches the started process. Outside Windows the start goes through a wine
 * found on PATH, which receives the executable's path as its only argument.
 */
#include "client/configuration.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/utf8.h"
#include "support/pe_image.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace fs = std::filesystem;
using namespace qro::client;

#ifdef _WIN32
TEST(GameStart, ClientStartsDirectlyInItsFolder) {
    qro::test::ScratchDir dir;
    // The folder name holds a space and a non-ASCII letter, so the working-directory check also
    // covers UTF-8 path conversion.
    const fs::path client = dir / u8"Jeu WoW é";
    qro::test::install_standin(client / "WoW.exe");

    auto game = spawn_game_client(client);
    ASSERT_TRUE(game) << game.error();
    ASSERT_TRUE(qro::test::wait_until([&] { return !qro::test::read_standin_calls(client / "WoW.exe").empty(); }));
    auto calls = qro::test::read_standin_calls(client / "WoW.exe");
    EXPECT_TRUE(calls[0].args.empty());
    EXPECT_EQ(qro::platform::utf8_path(calls[0].cwd), client);
    EXPECT_EQ(calls[0].streams, (std::vector<std::string>{"NUL", "NUL", "NUL"}));
    EXPECT_EQ(calls[0].pid, game->id());
    EXPECT_FALSE(game->try_wait());  // still running: the launcher does not wait for it
    (void)game->kill();              // the wait below reaps it
    (void)game->wait();              // killed: only reaped
}
#else
TEST(GameStart, WindowsClientStartsThroughWineInItsFolder) {
    qro::test::ScratchDir dir;
    qro::test::install_standin(dir / "bin/wine");
    const char* path = std::getenv("PATH");
    qro::test::EnvOverride on_path("PATH", (dir / "bin").string() + ":" + (path ? path : ""));
    const fs::path client = dir / "Jeu WoW";
    qro::test::write_file(client / "WoW.exe", qro::test::make_pe_image(std::nullopt).bytes);

    auto game = spawn_game_client(client);
    ASSERT_TRUE(game) << game.error();
    ASSERT_TRUE(qro::test::wait_until([&] { return !qro::test::read_standin_calls(client / "WoW.exe").empty(); }));
    auto wine = qro::test::read_standin_calls(dir / "bin/wine");
    ASSERT_EQ(wine.size(), 1u);
    EXPECT_EQ(wine[0].args, std::vector<std::string>{(client / "WoW.exe").string()});
    auto calls = qro::test::read_standin_calls(client / "WoW.exe");
    EXPECT_TRUE(calls[0].args.empty());
    EXPECT_EQ(fs::path(calls[0].cwd), client);
    EXPECT_EQ(calls[0].streams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(calls[0].pid, game->id());
    EXPECT_FALSE(game->try_wait());  // still running: the launcher does not wait for it
    (void)game->kill();              // the wait below reaps it
    (void)game->wait();              // killed: only reaped
}
#endif

TEST(GameStart, MissingClient) {
    qro::test::ScratchDir dir;
    auto game = spawn_game_client(dir.path());
    ASSERT_FALSE(game);
    // The error names the executable, then the system's missing-file text.
    EXPECT_EQ(game.error(), "WoW.exe : " + qro::test::missing_file_text());
}
