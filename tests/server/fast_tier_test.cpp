// The fast tier refuses what belongs to a slower one: the fixed ports as it
// refuses a display (tests/CMakeLists.txt).
#include <chrono>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/ports_lock.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/virtual_display.h"

using namespace std::chrono_literals;
using namespace qro;

namespace {

TEST(FastTier, RefusesTheFixedPortsAsItRefusesADisplay) {
    test::EnvOverride tier("QRO_TEST_TIER", "fast");
    EXPECT_NONFATAL_FAILURE({ test::VirtualDisplay display(760, 520); }, "a test of the fast tier started a display");
    EXPECT_NONFATAL_FAILURE({ test::PortsLock lock; }, "a test of the fast tier took the fixed ports");

    // A server played by the stand-in does not listen on its fixed port either.
    test::ScratchDir root;
    test::install_standin_servers(root.path());
    platform::SpawnRequest launch;
    launch.program = test::realmd_exe(root.path());
    launch.working_dir = launch.program.parent_path();
    launch.std_err = platform::StreamTarget::pipe();
    auto server = platform::spawn(launch);
    ASSERT_TRUE(server) << server.error();
    const auto status = server->wait_for(10s);
    if (!status) {
        (void)server->kill();
        (void)server->wait();
        FAIL() << "the stand-in login server listened on 3726 in the fast tier";
    }
    std::string said;
    platform::read_lines(server->std_err(), [&](std::string_view line) { said += line; });
    ASSERT_TRUE(*status) << status->error();
    EXPECT_EQ(**status, 3);
    EXPECT_NE(said.find("a test of the fast tier had a server listen on 3726; its file belongs to the ports tier"),
              std::string::npos)
        << said;
}

}  // namespace
