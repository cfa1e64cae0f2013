// Processes the launcher did not start itself, recognised by their program file.

#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/process.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace fs = std::filesystem;
using namespace qro::platform;

namespace {

Child start(const fs::path& program, std::vector<std::string> args = {}) {
    SpawnRequest launch;
    launch.program = program;
    launch.args = std::move(args);
    auto child = spawn(launch);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(*child) : Child();
}

// A process is this program's when it runs that very file, directly or through
// wine; the same name elsewhere, an ended process and this process are not.
TEST(ProcessList, AProcessIsRecognisedByItsProgramFileAndOnlyThatOneIsEnded) {
    qro::test::ScratchDir dir;
    const fs::path here = dir / "ici" / "WoW.exe";
    const fs::path elsewhere = dir / "ailleurs" / "WoW.exe";
    qro::test::install_standin(here);
    qro::test::install_standin(elsewhere);
    qro::test::install_standin(dir / "bin" / "wine");

    Child direct = start(here), through_wine = start(dir / "bin" / "wine", {here.string()}), other = start(elsewhere);
    EXPECT_TRUE(process_runs_image(direct.id(), dir / "ici" / "." / "WoW.exe"));
    EXPECT_TRUE(process_runs_image(through_wine.id(), here));
    EXPECT_FALSE(process_runs_image(other.id(), here));
    EXPECT_TRUE(process_runs_image(other.id(), elsewhere));
    EXPECT_FALSE(process_runs_image(::getpid(), here));
    EXPECT_FALSE(process_runs_image(direct.id(), dir / "absent.exe"));
    EXPECT_FALSE(process_runs_image(0, here));
    EXPECT_FALSE(process_runs_image(-1, here));
    EXPECT_FALSE(process_runs_image(std::int64_t{1} << 40, here));

    EXPECT_FALSE(kill_process_of_image(other.id(), here));
    EXPECT_TRUE(kill_process_of_image(direct.id(), here));
    EXPECT_TRUE(kill_process_of_image(through_wine.id(), here));
    EXPECT_EQ(direct.wait(), -9);
    EXPECT_EQ(through_wine.wait(), -9);
    EXPECT_FALSE(process_runs_image(direct.id(), here)) << "ended";
    EXPECT_FALSE(kill_process_of_image(direct.id(), here));
    EXPECT_FALSE(other.try_wait()) << "the same name elsewhere is left alone";
    (void)other.kill();  // the wait below reaps it
    (void)other.wait();
}

}  // namespace
