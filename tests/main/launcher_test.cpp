// The entry: without a display it starts nothing; at its end it waits for the
// orchestrator however long it takes, and the log says so once it has waited
// its patience.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "main/launcher.h"
#include "paths/paths.h"
#include "support/scratch.h"

namespace qro::entry {
namespace {

using namespace std::chrono_literals;

TEST(Entry, WaitsForTheOrchestratorPastItsPatienceAndSaysSo) {
    test::ScratchDir root;
    std::filesystem::create_directories(root / "Server");
    std::filesystem::create_directories(root / "Tools");
    const auto log = [&] { return test::read_file(root / "Logs/launcher.log"); };
    const std::string line = std::string(kStillWaitingText) + "\n";

    // Past its patience (none here) the log says that it still waits, and it
    // returns only once the orchestrator has ended.
    orchestrator::OrchestratorHandle handle;
    handle.ended = std::make_shared<orchestrator::EndSignal>();
    std::atomic<bool> raised = false, returned_after_end = false, returned = false;
    std::thread waiting([&] {
        await_orchestrator_end(handle, root.path(), 0ms);
        returned_after_end = raised.load();
        returned = true;
    });
    const bool said = test::wait_until([&] { return log().find(line) != std::string::npos; });
    EXPECT_TRUE(said) << log();
    EXPECT_FALSE(returned.load()) << "returned before the orchestrator ended";
    raised = true;
    handle.ended->raise();
    waiting.join();
    EXPECT_TRUE(returned_after_end.load());

    // An orchestrator that ends within the patience leaves no such line.
    std::filesystem::remove(root / "Logs/launcher.log");
    orchestrator::OrchestratorHandle in_time;
    in_time.ended = std::make_shared<orchestrator::EndSignal>();
    std::thread patient([&] { await_orchestrator_end(in_time, root.path(), 1h); });
    in_time.ended->raise();
    patient.join();
    EXPECT_EQ(log().find(line), std::string::npos) << log();

    // Past the patience outside an installation nothing is written (a handle
    // without its signal is past it at once).
    test::ScratchDir other;
    const orchestrator::OrchestratorHandle without_signal;
    await_orchestrator_end(without_signal, other.path(), 0ms);
    EXPECT_FALSE(std::filesystem::exists(other / "Logs"));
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
// no command reaches an orchestrator, nothing but the installation's lock is
// written, and nothing at all in a folder that is no installation (one that
// does not exist stays so).
TEST(Entry, WithoutADisplayNothingIsStartedOrWritten) {
    test::ScratchDir scratch;
    const std::filesystem::path installation = scratch / "installation";
    std::filesystem::create_directories(installation / "Server");
    std::filesystem::create_directories(installation / "Tools");
    const std::filesystem::path other = scratch / "autre";
    std::filesystem::create_directories(other);
    const std::string lock = paths::resolve_instance_lock_path(installation).filename().string();
    const struct {
        std::filesystem::path root;
        std::vector<std::string> entries;  // none: the folder does not exist
        std::vector<std::string> user_data;
    } cases[] = {
        {installation, {"Server", "Tools", "UserData"}, {lock}},
        {other, {}, {}},
        {scratch / "absent", {}, {}},
    };
    for (const auto& c : cases) {
        test::EnvOverride install("QUILLMERE_ORVANE_ROOT", c.root.string());
        test::EnvOverride display("DISPLAY", std::nullopt);
        test::EnvOverride wayland("WAYLAND_DISPLAY", std::nullopt);
        const std::string args[] = {"quillmere-orvane", "--start", "--do", "backup"};
        ::testing::internal::CaptureStderr();
        const int code = run_launcher(args);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
        if (c.root == scratch / "absent") {
            EXPECT_FALSE(std::filesystem::exists(c.root));
            continue;
        }
        EXPECT_EQ(test::folder_entries(c.root), c.entries) << c.root;
        if (!c.user_data.empty()) {
            EXPECT_EQ(test::folder_entries(c.root / "UserData"), c.user_data);
        }
    }
}

// --help prints the options, and an unknown option or a switch without the
// value it needs is refused with them, all before anything is opened, looked
// for or written (not even the installation's lock).
TEST(Entry, HelpAndAnInvalidCommandLineOpenAndWriteNothing) {
    test::ScratchDir root;
    std::filesystem::create_directories(root / "Server");
    std::filesystem::create_directories(root / "Tools");
    test::EnvOverride install("QUILLMERE_ORVANE_ROOT", root.path().string());
    test::EnvOverride display("DISPLAY", std::nullopt);
    test::EnvOverride wayland("WAYLAND_DISPLAY", std::nullopt);
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"quillmere-orvane", "--help"}, 0, "--quit-after SECONDES", ""},
        {{"quillmere-orvane", "--start", "--do", "backup", "--help"}, 0, "--install-to DOSSIER", ""},
        {{"quillmere-orvane", "--start", "--bogus"}, 2, "", "option inconnue : --bogus\nUsage : "},
        {{"quillmere-orvane", "--do"}, 2, "", "--do : action manquante\nUsage : "},
        {{"quillmere-orvane", "--tab"}, 2, "", "--tab : onglet manquant\nUsage : "},
        {{"quillmere-orvane", "--start", "--quit-after"}, 2, "", "--quit-after : nombre de secondes manquant\n"},
        {{"quillmere-orvane", "--quit-after", "abc"}, 2, "", "--quit-after : « abc » n'est pas"},
        {{"quillmere-orvane", "--quit-after", "-5"}, 2, "", "--quit-after : « -5 » n'est pas"},
        {{"quillmere-orvane", "--tab", "nope"}, 2, "", "--tab : onglet inconnu « nope »\n"},
        {{"quillmere-orvane", "--do", "nope"}, 2, "", "--do : action inconnue « nope »\n"},
        {{"quillmere-orvane", "--do", "botgen", "abc"}, 2, "", "--do botgen : « abc » n'est pas"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = run_launcher(c.args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << testing::PrintToString(c.args);
        if (c.out.empty()) EXPECT_EQ(out, "");
        else EXPECT_NE(out.find(c.out), std::string::npos) << out;
        if (c.err.empty()) EXPECT_EQ(err, "");
        else EXPECT_TRUE(err.starts_with(c.err)) << err;
        if (c.code == kInvalidCommandLine) {
            EXPECT_NE(err.find("\nUsage : quillmere-orvane"), std::string::npos) << err;
        }
        EXPECT_EQ(test::folder_entries(root.path()), (std::vector<std::string>{"Server", "Tools"}));
    }
}

}  // namespace
}  // namespace qro::entry
