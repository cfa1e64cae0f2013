/*
 * Checks primary_screen_size against the DISPLAY variable. An unset display and one with no server
 * both give 0 by 0. A virtual X server started with a 1280x1024 screen must report exactly that
 * size.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/scratch.h"

using namespace qro::platform;

TEST(Display, NoReachableDisplayIsZeroByZero) {
    qro::test::EnvOverride display("DISPLAY", std::nullopt);
    EXPECT_EQ(primary_screen_size(), (ScreenSize{0, 0}));
    // This override stacks on the first; display 987 is expected to have no server listening.
    qro::test::EnvOverride unreachable("DISPLAY", ":987");
    EXPECT_EQ(primary_screen_size(), (ScreenSize{0, 0}));
}

TEST(Display, PrimaryScreenOfAVirtualServer) {
    SpawnRequest launch;
    launch.program = "/usr/bin/Xvfb";
    // The server picks a free display number and writes it on its output.
    launch.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    launch.std_out = StreamTarget::pipe();
    auto server = spawn(launch);
    ASSERT_TRUE(server) << server.error();
    std::string number;
    char c;
    // Xvfb writes the display number then a newline; bytes are read one at a time up to it, and a
    // read error or end of stream stops early with whatever was read.
    while (true) {
        auto n = server->std_out().read(&c, 1);
        if (!n || *n == 0 || c == '\n') break;
        number += c;
    }
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    {
        qro::test::EnvOverride display("DISPLAY", ":" + number);
        EXPECT_EQ(primary_screen_size(), (ScreenSize{1280, 1024}));
    }
    (void)server->kill();  // the wait below reaps it
    (void)server->wait();  // killed: only reaped
}
