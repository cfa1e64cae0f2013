// Servers left by an earlier run of the launcher, without a database: the
// notes that name them, and what is never touched.

#include "orchestrator/leftovers.h"

#include <gtest/gtest.h>

#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "support/standin.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qro::test::StateFixture;

platform::Child start(const fs::path& program, bool console) {
    platform::SpawnRequest launch;
    launch.program = program;
    if (console) launch.std_in = platform::StreamTarget::pipe();
    auto child = platform::spawn(launch);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(*child) : platform::Child();
}

struct EndedWithTheTest {
    platform::Child& child;
    ~EndedWithTheTest() {
        (void)child.kill();  // the wait below reaps it
        (void)child.wait();
    }
};

fs::path note(const fs::path& root, const char* name) { return root / "UserData" / ".en-service" / name; }

// A world server whose console stays open does not end by itself: after the
// world stop's limit it is ended. A note naming another program, or nothing
// readable, is dropped and nothing is touched.
// How a process the launcher ended ends: SIGKILL, or TerminateProcess's code.
#ifdef _WIN32
constexpr int kKilledCode = 1;
#else
constexpr int kKilledCode = -9;
#endif

TEST(Leftovers, OnlyTheInstallationsOwnServersAreStopped) {
    StateFixture f;
    f.o.limits.world_stop = 300ms;
    test::install_standin_servers(f.root.path());
    test::write_standin_control(test::mangosd_exe(f.root.path()), {{"fault", "never_listen"}});
    const fs::path other = f.root / "autre" / "realmd.exe";
    test::install_standin(other);
    test::write_standin_control(other, {{"fault", "never_listen"}});
    platform::Child world = start(test::mangosd_exe(f.root.path()), true);
    platform::Child stranger = start(other, false);
    EndedWithTheTest world_ends{world}, stranger_ends{stranger};
    ASSERT_TRUE(test::wait_until([&] { return !test::read_standin_calls(other).empty(); }));
    note_server_started(f.o, ServerKind::World, world.id());
    note_server_started(f.o, ServerKind::Login, stranger.id());
    test::write_file(note(f.root.path(), "mariadbd.pid"), "pas un nombre");

    stop_leftover_servers(f.o);
    EXPECT_EQ(f.log(), (std::vector<std::string>{
                           "exécution précédente du launcher interrompue : mangosd encore en service (pid " +
                               std::to_string(world.id()) + "), arrêt",
                           "mangosd arrêté de force après délai"}));
    EXPECT_EQ(world.wait(), kKilledCode);
    EXPECT_FALSE(stranger.try_wait()) << "a process of another program is never touched";
    EXPECT_TRUE(fs::is_empty(f.root / "UserData" / ".en-service")) << "every note is gone";
    EXPECT_EQ(f.status().phase, Phase::Installed);
    EXPECT_EQ(f.status().message, kStartMessage);

    // Nothing noted: nothing done, nothing said.
    f.set_phase(Phase::NotInstalled);
    stop_leftover_servers(f.o);
    EXPECT_EQ(f.log().size(), 2u);
    EXPECT_EQ(f.status().phase, Phase::NotInstalled);
}

// The tools of a killed run end with it; a note left of one that still runs is
// ended before anything else, so that no run starts beside it. Only a tool of
// this installation is: a noted program elsewhere is left alone.
TEST(Leftovers, AToolOfThisInstallationStillRunningIsEndedFirst) {
    StateFixture f;
    const fs::path tool = paths::resolve_extractors_dir(f.root.path()) / "ad.exe";
    test::ScratchDir elsewhere;
    const fs::path other = elsewhere / "ad.exe";
    for (const auto& program : {tool, other}) {
        test::install_standin(program);
        test::write_standin_control(program, {{"run_ms", 60'000}});
    }
    platform::Child left = start(tool, false);
    platform::Child stranger = start(other, false);
    EndedWithTheTest left_ends{left}, stranger_ends{stranger};
    note_tool_started(f.o, tool, left.id());
    note_tool_started(f.o, other, stranger.id());
    note_tool_started(f.o, tool, 999'999'999);  // long ended

    stop_leftover_servers(f.o);
    EXPECT_EQ(f.log(), (std::vector<std::string>{"exécution précédente du launcher interrompue : ad.exe encore en "
                                                 "cours (pid " +
                                                 std::to_string(left.id()) + "), arrêt"}));
    EXPECT_EQ(left.wait(), kKilledCode);
    EXPECT_FALSE(stranger.try_wait()) << "a program outside the installation is never touched";
    EXPECT_TRUE(fs::is_empty(f.root / "UserData" / ".en-service")) << "every note is gone";
    EXPECT_EQ(f.status().phase, Phase::Installed);
}

// A launcher that could not take the installation's lock cannot tell another
// launcher's servers from leftovers: it leaves them and says why.
TEST(Leftovers, WithoutTheInstallationsLockNothingIsStopped) {
    StateFixture f;
    f.o.lock_error = "UserData/.launcher-ouvert : No locks available";
    test::install_standin_servers(f.root.path());
    test::write_standin_control(test::mangosd_exe(f.root.path()), {{"fault", "never_listen"}});
    platform::Child world = start(test::mangosd_exe(f.root.path()), true);
    EndedWithTheTest world_ends{world};
    note_server_started(f.o, ServerKind::World, world.id());

    run_first_pass(f.o);
    EXPECT_TRUE(
        f.logged("verrou de l'installation impossible (UserData/.launcher-ouvert : No locks available) : les "
                 "serveurs d'une exécution précédente restent en service"));
    EXPECT_FALSE(f.logged("exécution précédente du launcher interrompue"));
    EXPECT_FALSE(world.try_wait());
    EXPECT_TRUE(fs::exists(note(f.root.path(), "mangosd.pid")));
}

}  // namespace
}  // namespace qro::orchestrator
