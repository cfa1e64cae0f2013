#include "platform/process.h"

#include <chrono>
#include <filesystem>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/utf8.h"
#include "platform/win32/start_paths.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using qro::test::read_to_end;
using qro::test::ScratchDir;

namespace {

fs::path child_program() { return QRO_WIN32_CHILD_PATH; }

SpawnRequest child(std::vector<std::string> args) {
    SpawnRequest launch;
    launch.program = child_program();
    launch.args = std::move(args);
    return launch;
}

// Whether the process of that id ends within the limit (an id that names no
// process any more counts as ended).
bool ends_within(std::int64_t pid, std::chrono::milliseconds limit) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    const bool ended = ::WaitForSingleObject(h, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

void end_process(std::int64_t pid) {
    if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
    }
}

}  // namespace

TEST(WindowsProcess, ChildGetsWorkingFolderEnvironmentArgumentsAndPipes) {
    ScratchDir dir;
    const fs::path folder = dir / fs::path(u8"dossier é");
    fs::create_directory(folder);
    auto launch = child({"report", "un", "deux mots", "", "guillemet \" dedans", "fin\\", "a\\\\\"b", "été"});
    launch.working_dir = folder;
    launch.env = {{"QRO_A", "valeur é"}};
    launch.std_in = StreamTarget::pipe();
    launch.std_out = StreamTarget::pipe();
    launch.std_err = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started->std_in().write_all("bonjour\n"));
    started->std_in().close();
    EXPECT_EQ(read_to_end(started->std_out()), folder.string() +
                                                   "\nvaleur é\n[un]\n[deux mots]\n[]\n[guillemet \" dedans]\n[fin\\]\n"
                                                   "[a\\\\\"b]\n[été]\ngot bonjour\n");
    EXPECT_EQ(read_to_end(started->std_err()), "oops\n");
    EXPECT_EQ(started->wait(), 0);
}

TEST(WindowsProcess, ReadyBytesAreReadWithoutWaiting) {
    auto launch = child({"report", "un"});
    launch.std_in = StreamTarget::pipe();
    launch.std_out = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    std::string out;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.find("[un]\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        auto n = started->std_out().read_ready(buffer, sizeof buffer);
        ASSERT_TRUE(n) << n.error();
        if (*n == 0) ::Sleep(10);
        out.append(buffer, *n);
    }
    ASSERT_NE(out.find("[un]\n"), std::string::npos) << out;
    // The child now waits for its input: nothing is there, and the read does not wait.
    auto n = started->std_out().read_ready(buffer, sizeof buffer);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);
    ASSERT_TRUE(started->std_in().write_all("bonjour\n"));
    started->std_in().close();
    EXPECT_EQ(started->wait(), 0);
    // Ended: what it wrote last, then nothing (the writer's end is closed).
    out.clear();
    while ((n = started->std_out().read_ready(buffer, sizeof buffer)) && *n > 0) out.append(buffer, *n);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(out, "got bonjour\n");
}

TEST(WindowsProcess, ExeStartedDirectlyWithAHiddenConsoleWindow) {
    // No wine, no PATH: the image runs as it is.
    qro::test::EnvOverride path("PATH", std::nullopt);
    auto launch = child({"window"});
    launch.std_out = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(read_to_end(started->std_out()), "none\n");
    EXPECT_EQ(started->wait(), 0);
}

TEST(WindowsProcess, LinesReadFromAPipe) {
    auto launch = child({"lines"});
    launch.std_out = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    std::vector<std::string> lines;
    read_lines(started->std_out(), [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "\n", std::string(20000, 'x') + "\n", "last"}));
    EXPECT_EQ(started->wait(), 0);
}

TEST(WindowsProcess, ExitCodesWaitsAndKill) {
    struct Case {
        const char* code;
        std::int32_t expected;
        const char* text;  // as a message says it: a fault code as Windows tools show it
    } cases[] = {{"0", 0, "code 0"},
                 {"3", 3, "code 3"},
                 {"4294967295", -1, "code -1"},
                 {"3221225477", -1073741819, "code 0xC0000005"}};
    for (const auto& c : cases) {
        auto started = spawn(child({"exit", c.code}));
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(started->wait(), c.expected) << c.code;
        EXPECT_EQ(started->try_wait(), c.expected) << "the code is kept once known";
        EXPECT_EQ(exit_text(c.expected), c.text);
    }

    auto sleeper = spawn(child({"sleep", "30000"}));
    ASSERT_TRUE(sleeper) << sleeper.error();
    EXPECT_FALSE(sleeper->try_wait().has_value());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleeper->wait_for(std::chrono::milliseconds(200)).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_TRUE(sleeper->kill());
    EXPECT_EQ(sleeper->wait_for(std::chrono::seconds(10)), 1);
    EXPECT_TRUE(sleeper->kill()) << "an ended child counts as ended";

    auto quick = spawn(child({"sleep", "50"}));
    ASSERT_TRUE(quick) << quick.error();
    EXPECT_EQ(quick->wait_for(std::chrono::seconds(20)), 0);
}

TEST(WindowsProcess, StreamsToFilesAndRefusedSpecialFiles) {
    ScratchDir dir;
    qro::test::write_file(dir / "in.txt", "ligne\n");
    auto launch = child({"report"});
    launch.working_dir = dir.path();
    launch.std_in = StreamTarget::to_file(dir / "in.txt");
    launch.std_out = StreamTarget::to_file(dir / "out.log");
    launch.std_err = StreamTarget::null();
    qro::test::write_file(dir / "out.log", std::string(10000, 'z'));
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->wait(), 0);
    EXPECT_EQ(qro::test::read_file(dir / "out.log"), dir.path().string() + "\n(absent)\ngot ligne\n")
        << "the output file is truncated first";

    // A named pipe with no free instance, a device, a folder: refused at once.
    const std::wstring pipe_name = L"\\\\.\\pipe\\qro-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const fs::path& special : {fs::path(pipe_name), fs::path("NUL"), dir.path()}) {
        for (bool input : {true, false}) {
            auto refused = child({"report"});
            (input ? refused.std_in : refused.std_out) = StreamTarget::to_file(special);
            auto r = spawn(refused);
            ASSERT_FALSE(r) << special.string();
            if (special != fs::path(pipe_name)) {  // a busy pipe gives the system's own text
                EXPECT_EQ(r.error(), special.string() + " : " +
                                         (special == dir.path() ? "C'est un dossier" : "Argument invalide"));
            }
        }
    }
    ::CloseHandle(server);
}

TEST(WindowsProcess, WritingToAnEndedChildFails) {
    auto launch = child({"exit", "0"});
    launch.std_in = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started->wait());
    EXPECT_FALSE(started->std_in().write_all(std::string(1 << 20, 'x')));
}

TEST(WindowsProcess, StartFailuresCarryTheSystemText) {
    ScratchDir dir;
    SpawnRequest missing;
    missing.program = dir / "absent.exe";
    auto r = spawn(missing);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());

    auto in_missing_dir = child({"exit", "0"});
    in_missing_dir.working_dir = dir / "absent";
    r = spawn(in_missing_dir);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with((dir / "absent").string() + " : ")) << r.error();
}

// Past MAX_PATH, which CreateProcessW takes for neither the program nor the
// working folder, both go by their short names; where those do not fit either
// (names already short, or a volume that keeps none) the start is refused
// before anything runs, naming the path and the limit.
TEST(WindowsProcess, PathsPastTheLimitGoByTheirShortNames) {
    ScratchDir dir;
    const auto deep = [&](const std::string& name) {
        fs::path folder = dir.path();
        while (folder.native().size() <= 300) folder /= name;
        EXPECT_TRUE(create_folders(folder)) << path_text(folder);
        EXPECT_TRUE(copy_file_replacing(child_program(), folder / "enfant.exe"));
        return folder;
    };
    const fs::path folder = deep("Un dossier au nom bien trop long pour un nom court");
    auto launch = child({"report"});
    launch.program = folder / "enfant.exe";
    launch.working_dir = folder;
    launch.std_in = StreamTarget::null();
    launch.std_out = StreamTarget::pipe();
    auto started = spawn(launch);
    ASSERT_TRUE(started) << started.error();
    const std::string output = read_to_end(started->std_out());
    EXPECT_EQ(started->wait(), 0);
    // The child's folder, by its short name.
    const fs::path cwd = utf8_path(output.substr(0, output.find('\n')));
    EXPECT_LE(cwd.native().size(), win32::kWorkingFolderMax);
    EXPECT_TRUE(fs::equivalent(cwd, folder)) << output;

    const auto no_short_names = [](const fs::path&) -> std::optional<std::wstring> { return std::nullopt; };
    auto refused = win32::start_paths(folder / "enfant.exe", {}, no_short_names);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), path_text(folder / "enfant.exe") +
                                   " : chemin trop long pour démarrer un programme (259 caractères au plus)");
    refused = win32::start_paths(child_program(), folder, no_short_names);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              path_text(folder) + " : chemin trop long pour y démarrer un programme (258 caractères au plus)");

    // Names that are short already: their short form is as long.
    const fs::path short_names = deep("DOSSIER1");
    launch.program = short_names / "enfant.exe";
    launch.working_dir.clear();
    auto not_started = spawn(launch);
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error(), path_text(short_names / "enfant.exe") +
                                       " : chemin trop long pour démarrer un programme (259 caractères au plus)");
}

// A MariaDB server nobody took is asked through its shutdown event, never
// killed (which would end it with code 1): at once, or as soon as it opens it.
TEST(WindowsProcess, AnUnheldMariadbIsAskedToShutDown) {
    for (const char* delay : {"0", "700"}) {
        auto started = spawn(child({"mariadbd", delay}));
        ASSERT_TRUE(started) << started.error();
        HANDLE watched =
            ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(started->id()));
        ASSERT_NE(watched, nullptr);
        if (*delay == '0') {
            // Its event open: the request goes at the drop.
            const std::wstring name = L"MySQLShutdown" + std::to_wstring(started->id());
            ASSERT_TRUE(qro::test::wait_until([&] {
                const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
                if (event) ::CloseHandle(event);
                return event != nullptr;
            }));
        }
        { Spawned<MariadbProcess> dropped(MariadbProcess{std::move(*started)}); }
        EXPECT_EQ(
            ::WaitForSingleObject(watched, static_cast<DWORD>(qro::test::scaled(std::chrono::seconds(30)).count())),
            WAIT_OBJECT_0)
            << delay;
        DWORD code = 99;
        EXPECT_TRUE(::GetExitCodeProcess(watched, &code));
        EXPECT_EQ(code, 0u) << delay;
        ::CloseHandle(watched);
    }
}

// A NUL would end the command line (or the environment entry) there: the
// arguments after it would be dropped without a word.
TEST(WindowsProcess, ANulInsideTheRequestRefusesTheStart) {
    ScratchDir dir;
    const std::string nul("a\0b", 3);
    std::vector<std::pair<SpawnRequest, std::string>> cases;
    cases.emplace_back(child({"report", nul, "après"}), "l'argument 2");
    cases.emplace_back(child({"report"}), "la variable d'environnement QRO_A");
    cases.back().first.env = {{"QRO_A", nul}};
    cases.emplace_back(child({"report"}), "le dossier de travail");
    cases.back().first.working_dir = dir.path().wstring() + std::wstring(1, L'\0') + L"x";
    for (auto& [launch, what] : cases) {
        launch.std_out = StreamTarget::pipe();
        auto r = spawn(launch);
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error(), "caractère nul dans " + what + " : lancement refusé");
    }
}

TEST(WindowsProcess, ChildrenEndWithTheLauncher) {
    // The game client too outlives it: a closed or crashed launcher must not end
    // the game before it writes its settings and the player's macros.
    // The servers too: a crash must not end the world server before it saves
    // (its console closes, and it saves and ends), nor MariaDB, which is never
    // killed; the next start stops them. The tools end with it.
    ScratchDir dir;
    qro::test::install_standin(dir / "Jeu" / "WoW.exe");
    qro::test::install_standin_servers(dir / "Serveur");
    qro::test::write_standin_control(qro::test::realmd_exe(dir / "Serveur"), {{"fault", "never_listen"}});
    qro::test::install_standin(dir / "Outils" / "ad.exe");
    qro::test::write_standin_control(dir / "Outils" / "ad.exe", {{"run_ms", 60000}});
    const struct {
        std::vector<std::string> args;
        bool outlives;
    } cases[] = {
        {{"launcher", "job"}, false},
        {{"launcher", "outlives"}, true},
        {{"launcher", "game", (dir / "Jeu").string()}, true},
        {{"launcher", "server", (dir / "Serveur").string()}, true},
        {{"launcher", "tool", (dir / "Outils" / "ad.exe").string()}, false},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.args[1]);
        auto launch = child(run.args);
        launch.std_out = StreamTarget::pipe();
        auto launcher = spawn(launch);
        ASSERT_TRUE(launcher) << launcher.error();
        // Its first line only: the pipe stays open as long as the launcher lives.
        std::string line;
        char c = 0;
        while (c != '\n') {
            auto n = launcher->std_out().read(&c, 1);
            ASSERT_TRUE(n && *n == 1);
            line += c;
        }
        ASSERT_FALSE(line.empty());
        const std::int64_t grandchild = std::stoll(line);
        EXPECT_FALSE(ends_within(grandchild, std::chrono::milliseconds(100))) << "it runs while the launcher runs";
        // The launcher ends as a crash or a forced end would end it.
        ASSERT_TRUE(launcher->kill());
        (void)launcher->wait();  // killed: only reaped
        if (run.outlives) {
            EXPECT_FALSE(ends_within(grandchild, std::chrono::milliseconds(1000))) << "left out of the job";
            end_process(grandchild);
        } else {
            EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(10))) << "no child outlives the launcher";
        }
    }
}

// Started from a tool that runs its programs in a kill-on-close job (a CI
// runner, a game library), what must outlive the launcher leaves that job where
// it lets its programs go, and starts in it where it does not; the tools stay
// tied to the launcher, so that its end ends them either way.
TEST(WindowsProcess, WhatOutlivesTheLauncherLeavesAJobItWasStartedIn) {
    ScratchDir dir;
    qro::test::install_standin_servers(dir / "Serveur");
    qro::test::write_standin_control(qro::test::realmd_exe(dir / "Serveur"), {{"fault", "never_listen"}});
    qro::test::install_standin(dir / "Outils" / "ad.exe");
    qro::test::write_standin_control(dir / "Outils" / "ad.exe", {{"run_ms", 60000}});
    const struct {
        const char* kind;
        fs::path target;
        bool breakaway_allowed;
        bool outlives;
    } cases[] = {
        {"server", dir / "Serveur", true, true},
        {"server", dir / "Serveur", false, false},
        {"tool", dir / "Outils" / "ad.exe", true, false},
        {"tool", dir / "Outils" / "ad.exe", false, false},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(std::string(run.kind) + (run.breakaway_allowed ? " breakaway allowed" : " no breakaway"));
        HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
        ASSERT_NE(job, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (run.breakaway_allowed ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
        ASSERT_TRUE(::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));

        // The launcher, started in that job before it runs.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
        ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        PipeEnd output(reinterpret_cast<std::intptr_t>(read));
        std::wstring line = L"\"" + child_program().native() + L"\" launcher " + fs::path(run.kind).native() + L" \"" +
                            run.target.native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(::CreateProcessW(child_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
        ::CloseHandle(write);
        ASSERT_TRUE(::AssignProcessToJobObject(job, info.hProcess));
        ::ResumeThread(info.hThread);
        ::CloseHandle(info.hThread);
        std::string first;
        for (char c = 0; c != '\n';) {
            auto n = output.read(&c, 1);
            ASSERT_TRUE(n && *n == 1) << "the launcher started nothing: " << first;
            first += c;
        }
        const std::int64_t started = std::stoll(first);
        // The launcher's own job takes a tool inside another one.
        EXPECT_EQ(first.substr(first.find(' ')), " \n");
        EXPECT_FALSE(ends_within(started, std::chrono::milliseconds(100))) << "it runs while the launcher runs";

        ::CloseHandle(job);  // the tool that started the launcher ends, and its job with it
        EXPECT_TRUE(ends_within(static_cast<std::int64_t>(info.dwProcessId), std::chrono::seconds(10)));
        ::CloseHandle(info.hProcess);
        if (run.outlives) {
            EXPECT_FALSE(ends_within(started, std::chrono::milliseconds(1000))) << "it left the job";
            end_process(started);
        } else {
            EXPECT_TRUE(ends_within(started, std::chrono::seconds(10))) << "it ended with the job";
        }
    }
}

TEST(WindowsProcess, FindOnPathTriesTheProgramExtensions) {
    ScratchDir dir;
    qro::test::write_file(dir / "bin" / "outil.exe", "MZ");
    qro::test::EnvOverride path("PATH", (dir / "absent").string() + ";" + (dir / "bin").string());
    EXPECT_EQ(find_on_path("outil"), dir / "bin" / "outil.exe");
    EXPECT_EQ(find_on_path("outil.exe"), dir / "bin" / "outil.exe");
    fs::create_directories(dir / "bin" / "dossier.exe");
    EXPECT_FALSE(find_on_path("dossier"));
    EXPECT_TRUE(is_windows_image(dir / "bin" / "outil.exe"));
}
