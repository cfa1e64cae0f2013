#pragma once
// Shared by the server tests that bind the fixed ports: a scratch installation
// with the stand-in servers, the machine-wide ports lock, and a check that no
// foreign program already holds the ports.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/net.h"
#include "platform/process.h"
#include "support/ports_lock.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace qro::test {

class ServerPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::uint16_t port : {3726, 8087})
            ASSERT_FALSE(platform::probe_local_port(port))
                << "port " << port << " is held by a foreign process; stop it and run again";
        install_standin_servers(root.path());
    }

    // A program that is not the launcher's server, listening on the server's port:
    // the stand-in installed elsewhere and started by hand.
    platform::Child start_foreign_listener(const char* name) {
        const auto exe = foreign.path() / name;
        install_standin(exe);
        platform::SpawnRequest launch;
        launch.program = exe;
        launch.std_in = platform::StreamTarget::pipe();  // held open: a world server reads it
        launch.std_out = platform::StreamTarget::null();
        launch.std_err = platform::StreamTarget::null();
        auto child = platform::spawn(launch);
        EXPECT_TRUE(child) << child.error();
        const std::uint16_t port = std::string(name) == "realmd.exe" ? 3726 : 8087;
        EXPECT_TRUE(wait_until([&] { return platform::probe_local_port(port); }));
        return std::move(*child);
    }

    PortsLock lock;
    ScratchDir root;
    ScratchDir foreign;
};

}  // namespace qro::test
