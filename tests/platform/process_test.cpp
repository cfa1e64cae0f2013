/*
 * Tests spawn and the Child it returns. It checks how a SpawnRequest's program, arguments, working
 * folder, environment and three stream targets reach the child, and how pipes are read and
 * written. It also covers exit codes, timed waits, kills and releases, and what becomes of
 * children when handles are dropped or the launcher itself is killed. Children are mostly /bin/sh
 * -c scripts built by shell(). Their results come back through pipes or through files the scripts
 * write in a scratch folder.
 */
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fifo.h"
#include "support/interruption.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using qro::test::read_to_end;
using qro::test::ScratchDir;

namespace {

// Wraps a script as /bin/sh -c <script>, leaving streams and other fields at their defaults.
SpawnRequest shell(const std::string& script) {
    SpawnRequest launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    return launch;
}

// Based on /proc: an ended but unreaped child keeps its entry, so a zombie still counts as
// existing here.
bool process_exists(std::int64_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A released child that has ended is reaped by a later start: then it is gone.
bool reaped_by_later_spawns(std::int64_t pid) {
    // Each poll starts and waits for a throwaway shell, which gives spawn the chance to reap
    // released children, until the pid's /proc entry goes or wait_until's default limit passes.
    return qro::test::wait_until([&] {
        if (auto later = spawn(shell("true"))) (void)later->wait();
        return !process_exists(pid);
    });
}

}  // namespace

TEST(Process, ChildGetsWorkingFolderEnvironmentAndPipes) {
    ScratchDir dir;
    auto launch = shell("pwd; echo \"$QRO_A-$QRO_B\"; echo oops >&2; read line; echo \"got $line\"");
    launch.working_dir = dir.path();
    launch.env = {{"QRO_A", "un"}, {"QRO_B", "deux é"}};
    launch.std_in = StreamTarget::pipe();
    launch.std_out = StreamTarget::pipe();
    launch.std_err = StreamTarget::pipe();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->std_in().write_all("bonjour\n"));
    child->std_in().close();
    // pwd prints the resolved folder, so the scratch path is compared in canonical form in case it
    // passes through a link.
    EXPECT_EQ(read_to_end(child->std_out()), fs::canonical(dir.path()).string() + "\nun-deux é\ngot bonjour\n");
    // stderr is read only after stdout reaches its end, which works because stderr carries just a
    // few bytes, well within what a pipe holds.
    EXPECT_EQ(read_to_end(child->std_err()), "oops\n");
    EXPECT_EQ(child->wait(), 0);
}

TEST(Process, LinesReadFromAPipe) {
    auto launch = shell("printf 'a\\r\\n\\n'; head -c 20000 /dev/zero | tr '\\0' x; printf '\\nlast'");
    launch.std_out = StreamTarget::pipe();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    std::vector<std::string> lines;
    read_lines(child->std_out(), [&](std::string_view line) { lines.emplace_back(line); });
    // read_lines keeps each terminator, \r\n included, hands over a 20000-byte line whole and
    // gives the final unterminated piece as it is.
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "\n", std::string(20000, 'x') + "\n", "last"}));
    EXPECT_EQ(child->wait(), 0);
}

// A reader whose handling throws still reads the pipe to its end: the writer,
// with far more than a pipe holds, ends on its own.
TEST(Process, LinesReadToTheEndAfterTheirHandlingThrew) {
    auto launch = shell("i=0; while [ $i -lt 20000 ]; do echo \"ligne $i\"; i=$((i+1)); done");
    launch.std_out = StreamTarget::pipe();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    int taken = 0;
    // read_lines_to_end returns the first exception's message instead of letting it through; taken
    // staying at 2 shows later lines were read but not handled.
    const auto fault = read_lines_to_end(child->std_out(), [&](std::string_view) {
        if (++taken == 2) throw std::runtime_error("panne injectée");
    });
    EXPECT_EQ(fault, "panne injectée");
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(child->wait(), 0);

    auto quiet = shell("echo une; echo deux");
    quiet.std_out = StreamTarget::pipe();
    auto other = spawn(quiet);
    ASSERT_TRUE(other) << other.error();
    // With no throw the result is nullopt.
    EXPECT_EQ(read_lines_to_end(other->std_out(), [&](std::string_view) {}), std::nullopt);
}

TEST(Process, StreamsToFilesAndNull) {
    ScratchDir dir;
    qro::test::write_file(dir / "in.txt", "ligne\n");
    auto launch = shell("cat; echo err >&2");
    launch.std_in = StreamTarget::to_file(dir / "in.txt");
    launch.std_out = StreamTarget::to_file(dir / "out.log");
    // to_file serves both directions (in.txt read as input, out.log created for output), and null
    // discards stderr.
    launch.std_err = StreamTarget::null();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(qro::test::read_file(dir / "out.log"), "ligne\n");
}

TEST(Process, StreamFilesThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    ScratchDir dir;
    const fs::path fifo = dir / "tube";
    qro::test::make_fifo(fifo);
    // Both an input and an output on a fifo are refused; opening either side of a fifo would
    // otherwise wait for the other end.
    for (bool input : {true, false}) {
        auto launch = shell("cat");
        (input ? launch.std_in : launch.std_out) = StreamTarget::to_file(fifo);
        std::optional<bool> refused;
        EXPECT_TRUE(qro::test::ends_without_blocking(fifo, [&] { refused = !spawn(launch).has_value(); }))
            << (input ? "input" : "output");
        EXPECT_EQ(refused, true) << (input ? "input" : "output");
    }
    auto launch = shell("cat");
    launch.std_in = StreamTarget::to_file(dir.path());
    auto child = spawn(launch);
    ASSERT_FALSE(child);
    // For a stream file the error is the path, " : ", then the system text.
    EXPECT_EQ(child.error(), dir.path().string() + " : C'est un dossier");
}

TEST(Process, ExitCodes) {
    struct Case {
        const char* script;
        std::int32_t code;
        const char* text;  // as a message says it
    } cases[] = {{"exit 0", 0, "code 0"},
                 {"exit 3", 3, "code 3"},
                 {"exit 255", 255, "code 255"},
                 {"kill -TERM $$", -15, "signal SIGTERM"},
                 {"kill -KILL $$", -9, "signal SIGKILL"}};
    // A signal gives a negative code (SIGTERM, 15, gives -15); exit_text names known signals and
    // falls back to the number, as -300 shows.
    for (const auto& c : cases) {
        auto child = spawn(shell(c.script));
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(child->wait(), c.code) << c.script;
        EXPECT_EQ(child->try_wait(), c.code) << "the code is kept once known";
        EXPECT_EQ(exit_text(c.code), c.text);
    }
    EXPECT_EQ(exit_text(-300), "signal 300");
}

TEST(Process, TimeLimitedWaitAndKill) {
    // exec lets sleep replace the shell, so the kill below reaches sleep itself.
    auto child = spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child) << child.error();
    EXPECT_FALSE(child->try_wait().has_value());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(200)).has_value());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    // wait_for must last at least the 200 ms given and return soon after.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(child->kill());
    EXPECT_EQ(child->wait_for(std::chrono::seconds(5)), -9);
    EXPECT_TRUE(child->kill()) << "an ended child counts as ended";
}

TEST(Process, WaitForReturnsAsSoonAsTheChildEnds) {
    auto child = spawn(shell("sleep 0.1"));
    ASSERT_TRUE(child) << child.error();
    auto start = std::chrono::steady_clock::now();
    // wait_for returns when the child ends, about 0.1 s in, not at its 20 s limit.
    EXPECT_EQ(child->wait_for(std::chrono::seconds(20)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Process, ReleasedChildKeepsRunningAndIsReaped) {
    ScratchDir dir;
    auto child = spawn(shell("sleep 0.3; echo fini > '" + (dir / "done").string() + "'"));
    ASSERT_TRUE(child) << child.error();
    const auto pid = child->id();
    child->release();
    // release gives up the handle: valid() turns false while the process runs on.
    EXPECT_FALSE(child->valid());
    EXPECT_TRUE(qro::test::wait_until([&] { return fs::exists(dir / "done"); })) << "release must not end it";
    EXPECT_TRUE(reaped_by_later_spawns(pid)) << "no zombie stays behind";
}

TEST(Process, DestroyingAChildDoesNotEndIt) {
    std::int64_t pid;
    {
        auto child = spawn(shell("exec sleep 30"));
        ASSERT_TRUE(child) << child.error();
        pid = child->id();
    }
    // Dropping a Child without release or wait leaves the process running; the test then kills it
    // and relies on later spawns to reap it.
    EXPECT_TRUE(process_exists(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(reaped_by_later_spawns(pid));
}

// A server's spawn that no holder took is asked to end, and reaped; the one its
// holder took runs on.
TEST(Process, ASpawnNobodyTookIsEndedWhileATakenOneRuns) {
    std::int64_t dropped;
    {
        auto started = spawn(shell("exec sleep 30"));
        ASSERT_TRUE(started) << started.error();
        // A Spawned dropped without take ends its process, so dropped must vanish within 5 s.
        Spawned<Child> spawned(std::move(*started));
        dropped = spawned.process().id();
    }
    EXPECT_TRUE(qro::test::wait_until([&] { return !process_exists(dropped); }, std::chrono::seconds(5)));

    auto started = spawn(shell("exec sleep 30"));
    ASSERT_TRUE(started) << started.error();
    Child held = Spawned<Child>(std::move(*started)).take();
    // holds_for requires the child to keep running for the whole 300 ms.
    EXPECT_TRUE(qro::test::holds_for([&] { return !held.try_wait(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(held.kill());
    EXPECT_TRUE(held.wait_for(std::chrono::seconds(5)).has_value());
}

TEST(Process, NoDescriptorLeaksIntoALaterChild) {
    auto launch = shell("cat > /dev/null; echo fini");
    launch.std_in = StreamTarget::pipe();
    launch.std_out = StreamTarget::pipe();
    auto first = spawn(launch);
    ASSERT_TRUE(first) << first.error();

    // Started directly (a shell in between may hold descriptors of its own),
    // and looked at once it answers: the dynamic loader holds a descriptor for
    // a moment after the start, a program in its main loop holds none.
    SpawnRequest echo;
    // cat echoes its input, which tells when it has reached its main loop.
    echo.program = "/bin/cat";
    echo.std_in = StreamTarget::pipe();
    echo.std_out = StreamTarget::pipe();
    auto second = spawn(echo);
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(second->std_in().write_all("prêt\n"));
    std::string answer;
    char buffer[64];
    while (answer.size() < std::string_view("prêt\n").size()) {
        auto n = second->std_out().read(buffer, sizeof buffer);
        ASSERT_TRUE(n && *n > 0);
        answer.append(buffer, *n);
    }
    ASSERT_EQ(answer, "prêt\n");
    std::error_code ec;
    int fds = 0;
    // Three entries in the second child's /proc fd folder mean none of the first child's pipe ends
    // was inherited.
    for (auto& e : fs::directory_iterator("/proc/" + std::to_string(second->id()) + "/fd", ec)) {
        (void)e;
        ++fds;
    }
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(fds, 3) << "only the three standard streams";

    // Closing our end of the first child's input ends it although the second lives on.
    first->std_in().close();
    // cat sees end of input only once every write end is closed, including any copy that leaked
    // into the second child.
    const auto first_end = first->wait_for(std::chrono::seconds(5));
    EXPECT_EQ(first_end, 0);
    // A leaked descriptor would keep the first child's pipes open: end both before reading.
    (void)second->kill();  // the wait below reaps it
    (void)second->wait();  // killed: only reaped
    // If the first child did not end, read_to_end could wait forever, so it is killed and reaped
    // instead of read.
    if (!first_end) {
        (void)first->kill();  // the wait below reaps it
        (void)first->wait();  // killed: only reaped
        return;
    }
    EXPECT_EQ(read_to_end(first->std_out()), "fini\n");
}

TEST(Process, ReadyBytesAreReadWithoutWaiting) {
    SpawnRequest echo;
    echo.program = "/bin/cat";
    echo.std_in = StreamTarget::pipe();
    echo.std_out = StreamTarget::pipe();
    auto child = spawn(echo);
    ASSERT_TRUE(child) << child.error();
    char buffer[64];
    // Nothing written yet: nothing there, and the read does not wait.
    auto n = child->std_out().read_ready(buffer, sizeof buffer);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);
    ASSERT_TRUE(child->std_in().write_all("bonjour\n"));
    std::string out;
    ASSERT_TRUE(qro::test::wait_until([&] {
        auto got = child->std_out().read_ready(buffer, sizeof buffer);
        if (got) out.append(buffer, *got);
        return out == "bonjour\n";
    }));
    child->std_in().close();
    EXPECT_EQ(child->wait(), 0);
    n = child->std_out().read_ready(buffer, sizeof buffer);
    ASSERT_TRUE(n) << n.error();
    // After the child has ended and everything has been read, read_ready reports 0 as end of
    // stream.
    EXPECT_EQ(*n, 0u) << "the end";
}

TEST(Process, WritingToADeadChildFailsInsteadOfEndingUs) {
    auto launch = shell("exit 0");
    launch.std_in = StreamTarget::pipe();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    // The child has ended, so the read end of its input pipe is closed.
    ASSERT_TRUE(child->wait());
    std::string big(1 << 20, 'x');
    auto w = child->std_in().write_all(big);
    ASSERT_FALSE(w);
    // The write fails with this text instead of SIGPIPE ending the test process.
    EXPECT_EQ(w.error(), "Le programme lecteur est fermé");
}

TEST(Process, StartFailuresCarryTheSystemText) {
    SpawnRequest missing;
    missing.program = "/nonexistent/tool.exe";
    auto r = spawn(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Fichier ou dossier introuvable");

    ScratchDir dir;
    auto in_missing_dir = shell("true");
    in_missing_dir.working_dir = dir / "absent";
    r = spawn(in_missing_dir);
    ASSERT_FALSE(r);
    // A missing working folder gives a text that contains the system message, possibly with more
    // around it.
    EXPECT_NE(r.error().find("Fichier ou dossier introuvable"), std::string::npos);
}

// A NUL would cut the argument (and the environment entry) there without a word.
TEST(Process, ANulInsideTheRequestRefusesTheStart) {
    ScratchDir dir;
    const std::string nul("a\0b", 3);
    const std::string marker = (dir / "lancé").string();
    auto request = [&] { return shell("touch '" + marker + "'"); };
    std::vector<std::pair<SpawnRequest, std::string>> cases;
    // The pushed argument follows -c and the script and is named as argument 3.
    cases.emplace_back(request(), "l'argument 3");
    cases.back().first.args.push_back(nul);
    cases.emplace_back(request(), "la variable d'environnement QRO_V");
    cases.back().first.env = {{"QRO_V", nul}};
    cases.emplace_back(request(), "la variable d'environnement QRO_a");
    // A NUL in a name is reported with the name cut there: "QRO_a\0b" shows as QRO_a.
    cases.back().first.env = {{"QRO_" + nul, "v"}};
    cases.emplace_back(request(), "le dossier de travail");
    cases.back().first.working_dir = dir.path().string() + nul;
    cases.emplace_back(request(), "le chemin du programme");
    cases.back().first.program = "/bin/sh" + nul;
    for (const auto& [launch, what] : cases) {
        auto r = spawn(launch);
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error(), "caractère nul dans " + what + " : lancement refusé");
    }
    // The marker still absent proves no refused shell ever ran.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Process, WindowsImagesStartThroughWineOnPath) {
    ScratchDir dir;
    // The wine script records its arguments in a file under its current folder, so the file also
    // shows which working folder it ran in.
    qro::test::write_file(dir / "bin" / "wine", "#!/bin/sh\necho \"$@\" > \"$PWD/wine-args\"\n");
    fs::permissions(dir / "bin" / "wine", fs::perms::owner_all);
    // Starts with the MZ header of Windows executables, which sends the start through wine.
    qro::test::write_file(dir / "client" / "WoW.exe", std::string("MZ\x90\0\3\0", 6));
    qro::test::EnvOverride path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");

    SpawnRequest launch;
    launch.program = dir / "client" / "WoW.exe";
    launch.args = {"-console"};
    launch.working_dir = dir / "client";
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    // wine receives the program's full path first, then the request's arguments.
    EXPECT_EQ(qro::test::read_file(dir / "client" / "wine-args"),
              (dir / "client" / "WoW.exe").string() + " -console\n");

    qro::test::EnvOverride no_wine("PATH", "/nonexistent");
    auto r = spawn(launch);
    ASSERT_FALSE(r);
    // Without wine on PATH the start fails with a message that mentions wine.
    EXPECT_NE(r.error().find("wine"), std::string::npos);
}

namespace {

// Counts this process's threads through the entries of /proc/self/task.
int thread_count() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Our own standard streams, closed for the life of this object.
class ClosedStandardStreams {
public:
    ClosedStandardStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            // Each standard descriptor is copied to 10 or above with close-on-exec, so no child
            // inherits the saved copies, then closed so that new descriptors may take 0, 1 or 2.
            saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ::close(fd);
        }
    }
    // dup2 puts each saved copy back on its original number before the copy is closed.
    ~ClosedStandardStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
    }

private:
    // The saved copies of descriptors 0, 1 and 2, in that order.
    int saved_[3];
};

}  // namespace

TEST(Process, ChildGetsItsStreamsWhenOursAreClosed) {
    ScratchDir dir;
    qro::test::write_file(dir / "in.txt", "fichier\n");
    struct Outcome {
        std::string out, err;
        std::optional<std::int32_t> code, file_code;
    };
    Outcome outcome;
    {
        // Nothing may print while our own streams are closed: results are checked after.
        ClosedStandardStreams closed;
        // With 0, 1 and 2 closed, the files and pipes opened for the child can take those numbers,
        // yet the child must still find its streams in the right places.
        auto to_files = shell("cat");
        to_files.std_in = StreamTarget::to_file(dir / "in.txt");
        to_files.std_out = StreamTarget::to_file(dir / "out.txt");
        if (auto child = spawn(to_files))
            if (auto end = child->wait(); end) outcome.file_code = *end;

        auto launch = shell("cat; echo err >&2");
        launch.std_in = StreamTarget::pipe();
        launch.std_out = StreamTarget::pipe();
        launch.std_err = StreamTarget::pipe();
        if (auto child = spawn(launch)) {
            (void)child->std_in().write_all("console\n");
            child->std_in().close();
            outcome.out = read_to_end(child->std_out());
            outcome.err = read_to_end(child->std_err());
            // Recorded only when wait_for returned in time with a known code.
            if (auto end = child->wait_for(std::chrono::seconds(10)); end && *end) outcome.code = **end;
        }
    }
    EXPECT_EQ(outcome.file_code, 0);
    EXPECT_EQ(qro::test::read_file(dir / "out.txt"), "fichier\n");
    EXPECT_EQ(outcome.out, "console\n");
    EXPECT_EQ(outcome.err, "err\n");
    EXPECT_EQ(outcome.code, 0);
}

TEST(Process, AReleasedChildIsReapedWhenItEndsWithoutALaterStart) {
    auto launch = shell("read line");
    launch.std_in = StreamTarget::pipe();
    auto child = spawn(launch);
    ASSERT_TRUE(child) << child.error();
    const auto pid = child->id();
    // Taken before release: whatever waits for the released child must be gone afterwards,
    // bringing the count back to at most this.
    const int threads = thread_count();
    child->release();  // closes its input: it ends by itself, unwaited for
    // Nothing else is started: its end alone leaves no zombie, and what waited for it goes.
    EXPECT_TRUE(qro::test::wait_until([&] { return !process_exists(pid); }, std::chrono::seconds(5)));
    EXPECT_TRUE(qro::test::wait_until([&] { return thread_count() <= threads; }, std::chrono::seconds(5)));
}

TEST(Process, AFailedWaitIsAnErrorNotAnExitCode) {
    // Lets the system reap children itself, so the wait finds no child and fails with the system's
    // text.
    qro::test::ChildrenReapedBySystem reaped;
    auto child = spawn(shell("exit 0"));
    ASSERT_TRUE(child) << child.error();
    const ExitStatus end = child->wait();
    ASSERT_FALSE(end.has_value()) << "code " << *end;
    EXPECT_EQ(end.error(), "No child processes");
    auto again = child->try_wait();
    // try_wait returns the stored failed end again instead of reporting the child as still
    // running.
    ASSERT_TRUE(again.has_value()) << "the failure is final";
    EXPECT_FALSE(again->has_value());
    EXPECT_FALSE(child->kill()) << "its id may be another process's now";
}

// A launcher killed as kill -9 does takes with it what must end with it, and
// only that: its tools end, its servers and the player's programs live on.
TEST(Process, AKilledLauncherTakesOnlyWhatEndsWithItAlong) {
    // One child per policy, in this order, so pids[0], pids[1] and pids[2] match EndsIt, LeavesIt
    // and EndsItOnWindows.
    const LauncherEnd ends[] = {LauncherEnd::EndsIt, LauncherEnd::LeavesIt, LauncherEnd::EndsItOnWindows};
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The forked process plays the launcher: it spawns the three children, reports each pid (0 on
    // failure) through the pipe, then waits to be killed.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        ::close(report[0]);
        for (const LauncherEnd end : ends) {
            auto launch = shell("exec sleep 60");
            launch.at_launcher_end = end;
            auto child = spawn(launch);
            const std::int64_t pid = child ? child->id() : 0;
            if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        }
        while (true) ::pause();
    }
    ::close(report[1]);
    std::int64_t pids[3] = {};
    for (auto& pid : pids) ASSERT_EQ(::read(report[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(report[0]);
    ::kill(launcher, SIGKILL);
    // SIGKILL gives the launcher no chance to clean up, so whatever ends with it must have been
    // arranged when spawning.
    int status = 0;
    ::waitpid(launcher, &status, 0);

    EXPECT_TRUE(qro::test::wait_until([&] { return !qro::test::process_is_running(pids[0]); }))
        << "a tool ends with the launcher";
    EXPECT_TRUE(qro::test::process_is_running(pids[1])) << "a server lives on, for the next start to stop";
    EXPECT_TRUE(qro::test::process_is_running(pids[2])) << "a helper lives on here (only Windows ends it)";
    for (auto pid : pids) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A working folder the system cannot even look at (a loop of links): the start
// fails with its text, it never throws.
TEST(Process, AWorkingFolderThatCannotBeLookedAtFailsTheStart) {
    ScratchDir dir;
    // The link points at itself, so resolving it can never succeed.
    fs::create_directory_symlink(dir / "boucle", dir / "boucle");
    auto launch = shell("true");
    launch.working_dir = dir / "boucle";
    qro::Result<Child> started = std::unexpected(std::string());
    // spawn must turn this into an error result rather than let a filesystem exception escape.
    EXPECT_NO_THROW(started = spawn(launch));
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("Trop de niveaux de liens symboliques"), std::string::npos) << started.error();
}
