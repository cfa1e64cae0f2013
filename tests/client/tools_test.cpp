#include "client/tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "client/extraction.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro::client;
using qro::shared::LineReceiver;
using qro::shared::make_line_channel;

namespace {

// Every line that arrives until the channel has been quiet for `quiet`.
std::vector<std::string> lines_until_quiet(LineReceiver& rx, std::chrono::milliseconds quiet = 300ms) {
    std::vector<std::string> out;
    while (auto line = rx.recv_timeout(quiet)) out.push_back(*line);
    return out;
}

// A pipe whose read end is forwarded on a thread; the test writes the other end.
struct ForwardedPipe {
    qro::platform::PipeEnd write_end;
    std::thread reader;
    ForwardedPipe(qro::shared::LineSender tx, std::chrono::milliseconds interval) {
#ifdef _WIN32
        HANDLE ends[2];
        if (!::CreatePipe(&ends[0], &ends[1], nullptr, 0)) throw std::runtime_error("pipe");
        auto end = [&](int i) { return qro::platform::PipeEnd(reinterpret_cast<std::intptr_t>(ends[i])); };
#else
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        auto end = [&](int i) { return qro::platform::PipeEnd(ends[i]); };
#endif
        write_end = end(1);
        reader = std::thread(forward_tool_output, end(0), std::move(tx), "outil", interval);
    }
    void write(std::string_view bytes) {
        if (!write_end.write_all(bytes)) throw std::runtime_error("write");
    }
    void finish() {
        write_end.close();
        reader.join();
    }
};

fs::path tool(const fs::path& root, const char* name) { return qro::paths::resolve_extractors_dir(root) / name; }

}  // namespace

TEST(ToolOutput, FirstLineOfAFastBurstOnly) {
    qro::test::ScratchDir root;
    qro::test::install_standin(tool(root.path(), "ad.exe"));
    qro::test::write_standin_control(tool(root.path(), "ad.exe"),
                                     {{"print", {"", "  Début de l'extraction  "}}, {"lines", 1000}});
    auto [tx, rx] = make_line_channel();
    ASSERT_TRUE(run_tool("ad", tool(root.path(), "ad.exe"), {}, root.path(), tx));
    EXPECT_EQ(lines_until_quiet(rx), std::vector<std::string>{"[ad] Début de l'extraction"});
}

// The thinning at the times the test gives: the first non-blank line goes,
// then nothing until the interval has passed since the last line that went.
TEST(ToolOutput, OneLinePerIntervalAtTheTimesGiven) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    ToolLineGate gate{.tool_name = "outil", .interval = 400ms, .last_forwarded = {}};
    const struct {
        std::chrono::milliseconds at;
        std::string_view line;
        std::optional<std::string> forwarded;
    } lines[] = {
        {0ms, " \t\r", std::nullopt},  // blank: dropped, the clock left alone
        {0ms, "  première  \r", "[outil] première"},
        {1ms, "ignorée", std::nullopt},
        {399ms, "ignorée aussi", std::nullopt},
        {400ms, "deuxième", "[outil] deuxième"},
        {900ms, "", std::nullopt},  // blank, past the interval: does not restart it
        {900ms, "troisième", "[outil] troisième"},
        {1299ms, "trop tôt", std::nullopt},
    };
    for (const auto& l : lines)
        EXPECT_EQ(pass_tool_line(gate, l.line, t0 + l.at), l.forwarded) << l.at.count() << " ms: " << l.line;
}

// Through a pipe: CR LF, a line that is not UTF-8 and a last line without its
// line feed all arrive.
TEST(ToolOutput, EveryKindOfLineArrivesThroughThePipe) {
    auto [tx, rx] = make_line_channel();
    ForwardedPipe pipe(tx, 0ms);
    pipe.write("\n \t\r\n");
    pipe.write("premi\xE8re\r\n");
    pipe.write("  deuxième  \n");
    pipe.write("dernière sans fin de ligne");
    pipe.finish();
#ifdef _WIN32
    // The tools print in the ANSI code page (Windows-1252 in the default run).
    const std::string first = "[outil] première";
#else
    const std::string first = "[outil] premi\xEF\xBF\xBDre";
#endif
    EXPECT_EQ(lines_until_quiet(rx, 50ms),
              (std::vector<std::string>{first, "[outil] deuxième", "[outil] dernière sans fin de ligne"}));
}

// With nobody left to listen the reader still reads everything: else the tool
// would block on a full pipe.
TEST(ToolOutput, PipeDrainedWhenNobodyListens) {
    auto [tx, rx] = make_line_channel();
    { auto gone = std::move(rx); }
    auto pipe = std::make_unique<ForwardedPipe>(tx, 0ms);
    auto outcome = std::make_shared<std::atomic<int>>(0);  // 1 written, -1 refused
    std::thread writer([pipe = pipe.get(), outcome] {
        // Far more than a pipe holds: the writer only finishes if the reader keeps reading.
        const std::string chunk(64 * 1024, 'x');
        try {
            for (int i = 0; i < 32; ++i) pipe->write(chunk + "\n");
            *outcome = 1;
        } catch (const std::runtime_error&) {
            *outcome = -1;
        }
    });
    const bool ended = qro::test::wait_until([&] { return *outcome != 0; }, 10s);
    EXPECT_TRUE(ended) << "the reader stopped reading with nobody listening";
    if (!ended) {
        // The writer stays blocked: left to the end of the run, the failure said.
        writer.detach();
        pipe->reader.detach();
        (void)pipe.release();
        return;
    }
    writer.join();
    EXPECT_EQ(*outcome, 1) << "the reader closed its end";
    pipe->finish();
}

TEST(ToolRunner, ExitCodesAndMissingTools) {
    qro::test::ScratchDir root;
    const fs::path assembler = tool(root.path(), "vmap_assembler.exe");
    qro::test::install_standin(assembler);
    auto [tx, rx] = make_line_channel();

    qro::test::write_standin_control(assembler, {{"exit_code", 2}});
    auto failed = run_tool("vmap_assembler", assembler, {"a", "b c"}, root.path(), tx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "vmap_assembler a échoué (code 2)");
    auto calls = qro::test::read_standin_calls(assembler);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(fs::path(calls[0].cwd), root.path());
    // Input and error discarded, output piped to the launcher.
    EXPECT_EQ(calls[0].streams[0], qro::test::kNullStream);
    EXPECT_TRUE(calls[0].streams[1].starts_with("pipe:")) << calls[0].streams[1];
    EXPECT_EQ(calls[0].streams[2], qro::test::kNullStream);

    qro::test::write_standin_control(assembler, {{"exit_code", 0}});
    EXPECT_TRUE(run_tool("vmap_assembler", assembler, {}, root.path(), tx));

    auto missing = run_tool("ad", tool(root.path(), "ad.exe"), {}, root.path(), tx);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "ad : " + qro::test::missing_file_text());
    EXPECT_TRUE(lines_until_quiet(rx, 50ms).empty());
}

#ifndef _WIN32  // a wait fails there only for a child the system reaped itself
TEST(ToolRunner, AFailedWaitGivesTheSystemTextAlone) {
    qro::test::ScratchDir root;
    const fs::path assembler = tool(root.path(), "vmap_assembler.exe");
    qro::test::install_standin(assembler);
    qro::test::write_standin_control(assembler, {{"exit_code", 0}});
    auto [tx, rx] = make_line_channel();
    qro::test::ChildrenReapedBySystem reaped;
    auto r = run_tool("vmap_assembler", assembler, {}, root.path(), tx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No child processes");
}
#endif

// The tool is told to its holder as soon as it runs, and once it has ended.
TEST(ToolRunner, ListenersHearOfTheToolsStartAndEnd) {
    qro::test::ScratchDir root;
    const fs::path assembler = tool(root.path(), "vmap_assembler.exe");
    qro::test::install_standin(assembler);
    auto [tx, rx] = make_line_channel();
    std::vector<std::string> heard;
    ToolWait wait;
    wait.started = [&](const fs::path& program, std::int64_t pid) {
        heard.push_back(qro::platform::path_text(program.filename()) + " " + std::to_string(pid));
    };
    wait.ended = [&](std::int64_t pid) { heard.push_back("fin " + std::to_string(pid)); };
    ASSERT_TRUE(run_tool("vmap_assembler", assembler, {}, root.path(), tx, wait));
    const auto calls = qro::test::read_standin_calls(assembler);
    ASSERT_EQ(calls.size(), 1u);
    const std::string pid = std::to_string(calls[0].pid);
    EXPECT_EQ(heard, (std::vector<std::string>{"vmap_assembler.exe " + pid, "fin " + pid}));
}

#ifndef _WIN32  // the job of the launcher's process does it there (platform tests)
// A launcher killed while a tool runs (kill -9, a crash) takes the tool along:
// its work never goes on beside a later run on the same folder.
TEST(ToolRunner, AToolEndsWithAKilledLauncher) {
    for (const char* name : {"ad.exe", "MoveMapGen.exe"}) {
        SCOPED_TRACE(name);
        qro::test::ScratchDir root;
        const fs::path program = tool(root.path(), name);
        qro::test::install_standin(program);
        qro::test::write_standin_control(program, {{"run_ms", 60'000}});
        const pid_t launcher = ::fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            auto [tx, rx] = make_line_channel();
            auto started = std::string_view(name) == "ad.exe" ? spawn_tool("ad", program, {}, root.path(), tx)
                                                              : start_mmaps_generation(root.path(), 1, tx);
            if (!started) ::_exit(1);
            while (true) ::pause();
        }
        ASSERT_TRUE(qro::test::wait_until([&] { return !qro::test::read_standin_calls(program).empty(); }));
        const auto pid = qro::test::read_standin_calls(program)[0].pid;
        ::kill(launcher, SIGKILL);
        int status = 0;
        ::waitpid(launcher, &status, 0);
        EXPECT_TRUE(qro::test::wait_until([&] { return qro::test::running_pids_of(program).empty(); }))
            << "the tool (pid " << pid << ") outlives the launcher";
        for (auto left : qro::test::running_pids_of(program)) ::kill(static_cast<pid_t>(left), SIGKILL);
    }
}
#endif

TEST(MovementMaps, GeneratorArguments) {
#ifdef _WIN32
    // Native separators in the two file paths, forward slashes in the work folder.
    const fs::path root = "C:\\Serveur";
    EXPECT_EQ(build_movemapgen_args(root, 6),
              (std::vector<std::string>{"--silent", "--configInputPath",
                                        "C:\\Serveur\\Server\\mangos-tbc\\Extractors\\config.json", "--offMeshInput",
                                        "C:\\Serveur\\Server\\mangos-tbc\\Extractors\\offmesh.txt", "--workdir",
                                        "C:/Serveur/Server/Data/", "--threads", "6", "--buildGameObjects"}));
    const fs::path accented = qro::platform::utf8_path(
        "D:\\Donn\xC3\xA9"
        "es \xC3\xA9");
    EXPECT_EQ(build_movemapgen_args(accented, 2)[6],
              "D:/Donn\xC3\xA9"
              "es \xC3\xA9/Server/Data/");
#else
    const fs::path root = "/srv/Serveur";
    EXPECT_EQ(build_movemapgen_args(root, 6),
              (std::vector<std::string>{"--silent", "--configInputPath",
                                        "/srv/Serveur/Server/mangos-tbc/Extractors/config.json", "--offMeshInput",
                                        "/srv/Serveur/Server/mangos-tbc/Extractors/offmesh.txt", "--workdir",
                                        "/srv/Serveur/Server/Data/", "--threads", "6", "--buildGameObjects"}));
#endif
}

TEST(MovementMaps, MarkerHelpers) {
    qro::test::ScratchDir root;
    const fs::path marker = make_mmaps_marker_path(root.path());
    EXPECT_EQ(marker, root / "Server/Data/mmaps/.generation-en-cours");
    clear_mmaps_marker(root.path(), true);  // nothing to remove: nothing happens
    ASSERT_TRUE(write_mmaps_marker(root.path()));
    EXPECT_EQ(qro::test::read_file(marker), "generation en cours");
    clear_mmaps_marker(root.path(), false);
    EXPECT_TRUE(fs::exists(marker));
    clear_mmaps_marker(root.path(), true);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(MovementMaps, BackgroundGeneration) {
    qro::test::ScratchDir root;
    const fs::path generator = tool(root.path(), "MoveMapGen.exe");
    qro::test::install_standin(generator);
    qro::test::write_standin_control(generator, {{"create", {{"mmaps", 1000}}}, {"exit_code", 1}});
    auto [tx, rx] = make_line_channel();

    // A failed generation leaves the marker: the set stays missing whatever it wrote.
    auto job = start_mmaps_generation(root.path(), 3, tx);
    ASSERT_TRUE(job) << job.error();
    const auto failed = job->wait();
    EXPECT_EQ(failed, 1);
    clear_mmaps_marker(root.path(), failed == 0);
    EXPECT_TRUE(fs::exists(make_mmaps_marker_path(root.path())));
    EXPECT_FALSE(check_client_data(root.path())[3].present);

    qro::test::write_standin_control(generator, {{"exit_code", 0}});
    job = start_mmaps_generation(root.path(), 3, tx);
    ASSERT_TRUE(job) << job.error();
    const auto done = job->wait();
    EXPECT_EQ(done, 0);
    clear_mmaps_marker(root.path(), done == 0);
    EXPECT_FALSE(fs::exists(make_mmaps_marker_path(root.path())));
    EXPECT_TRUE(check_client_data(root.path())[3].present);

    auto calls = qro::test::read_standin_calls(generator);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args, build_movemapgen_args(root.path(), 3));
    EXPECT_EQ(fs::path(calls[1].cwd), root / "Server/Data");
    auto seen = qro::test::read_standin_seen(generator);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0]["marker"].get<bool>());  // written before the start
    EXPECT_TRUE(seen[1]["marker"].get<bool>());
}

TEST(MovementMaps, GenerationThatCannotStart) {
    qro::test::ScratchDir root;
    auto [tx, rx] = make_line_channel();
    auto missing = start_mmaps_generation(root.path(), 2, tx);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "MoveMapGen : " + qro::test::missing_folder_text());
    EXPECT_TRUE(fs::exists(make_mmaps_marker_path(root.path())));  // still to be generated

    qro::test::ScratchDir blocked;
    qro::test::write_file(blocked / "Server/Data", "a file where the folder belongs");
    auto no_folder = start_mmaps_generation(blocked.path(), 2, tx);
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().starts_with("MoveMapGen")) << no_folder.error();
}
