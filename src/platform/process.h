#pragma once
// Child processes: started without a shell, with a working folder, environment
// additions and each standard stream set to null, a file or a pipe.
//
// Children never inherit the launcher's descriptors and get exactly the streams
// asked for, even when the launcher's own 0, 1 or 2 are closed; a child ended by
// a signal reports minus the signal number as its exit code, and a failed wait is
// an error text, never a code. A spawn request holding a NUL is refused.
//
// A released child that still runs is reaped when it ends, by a thread that waits
// for that child alone and holds nothing else (a game client let go by a stop
// lives on for hours); where no thread can be made, by a later start or release
// of a child.
//
// A Windows program image (`MZ`) that Linux cannot run is started through `wine`
// found on PATH, with the same working folder, arguments and streams; any other
// file is executed directly (the game client `WoW.exe` among them; tests put a
// stand-in `wine` first on PATH).
//
// `Child::ask_to_end` is SIGTERM, which MariaDB takes as a clean shutdown (a
// stalled one shuts down once it runs again): for a server whose start a stop cut
// short before it answers, or that takes no connection. Windows has no such
// request for a program without a window: there MariaDB is asked through the
// shutdown event it opens under its process id (`ask_mariadb_to_end`), or gets
// the SQL shutdown as soon as it answers. It is never killed.
//
// What becomes of a child when the launcher ends first, a kill included, is its
// request's `at_launcher_end`. The tools (extractors, movement-map generator,
// dumps, imports, the data folder's initialisation) end with it (`EndsIt`): on
// Windows through a job object that ends its children when the launcher ends,
// here through the parent-death signal, which kills the child when the thread
// that started it ends (for the orchestrator's children, the launcher's end). The
// servers and what the player keeps (the copied launcher, HeidiSQL, the game
// client, which must write its settings and the player's macros) live on
// (`LeavesIt`: out of the job, and out of a job the launcher was itself started
// in where that job lets them go, else in it): the world server saves and ends
// when its console closes, MariaDB is never killed, and the next start stops the
// servers a killed launcher left. Short helpers keep the default
// (`EndsItOnWindows`: in the job). A tool the job refuses runs all the same and
// is said in the log (`Child::start_note`). On Windows children start with no
// console window (`CREATE_NO_WINDOW`) and inherit exactly their three streams; a
// killed child reports exit code 1; paths given to the system are the paths' own
// UTF-16. CreateProcessW takes no program or working folder past MAX_PATH: such
// a path goes by its short (8.3) name, and where that does not fit either the
// start is refused, naming the path and the limit (win32/start_paths.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"

namespace qro::platform {

struct MariadbProcess;

// One end of a pipe to or from a child. Closed when destroyed.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(std::intptr_t handle) : handle_(handle) {}
    PipeEnd(PipeEnd&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    bool is_open() const { return handle_ != -1; }
    // Blocks until some bytes arrive; 0 means the other end is closed.
    Result<std::size_t> read(char* buffer, std::size_t size);
    // Never waits: the bytes already there; 0 when none are (or the other end is closed).
    Result<std::size_t> read_ready(char* buffer, std::size_t size);
    // Writes everything; fails (never raises a signal) when the reader has gone.
    Result<void> write_all(std::string_view data);
    void close();

private:
    std::intptr_t handle_ = -1;
};

// Reads the pipe to its end and hands over each line with its line feed, then
// the last unterminated part if any. A line may be longer than any buffer.
void read_lines(PipeEnd& pipe, const std::function<void(std::string_view line)>& take);
// The same for a thread that must not end the program: an exception, from
// `take` or the reading, ends the handing over and its text is returned; the
// rest of the pipe is still read and dropped, so that its writer never waits.
[[nodiscard]] std::optional<std::string> read_lines_to_end(
    PipeEnd& pipe, const std::function<void(std::string_view line)>& take) noexcept;

enum class StreamMode { Null, Pipe, File };

struct StreamTarget {
    StreamMode mode = StreamMode::Null;
    // For File: an input is opened for reading, an output is created or truncated.
    std::filesystem::path file;

    static StreamTarget null() { return {}; }
    static StreamTarget pipe() { return {StreamMode::Pipe, {}}; }
    static StreamTarget to_file(std::filesystem::path p) { return {StreamMode::File, std::move(p)}; }
};

// What becomes of a child when the launcher ends before it, however it ends (a
// kill included).
enum class LauncherEnd {
    // Windows ends it with the launcher (its job object); elsewhere it lives on.
    // Short helpers.
    EndsItOnWindows,
    // Ended with the launcher on every system: the tools, whose work must never
    // go on unwatched. Linux ends it when the thread that started it ends, which
    // for the orchestrator's children is the launcher's end; Windows through the job.
    EndsIt,
    // Lives on: the servers, which the stop sequence stops and, after a kill, the
    // next start (the world server saves when its console closes, MariaDB is
    // never killed); and what the player keeps (the game, HeidiSQL, the copied
    // launcher), outside the job on Windows, and out of a job the launcher itself
    // was started in where that job lets it go.
    LeavesIt,
};

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> args;      // without the program itself
    std::filesystem::path working_dir;  // empty: the launcher's own
    // Set in the child's environment on top of the inherited one.
    std::vector<std::pair<std::string, std::string>> env;
    StreamTarget std_in;
    StreamTarget std_out;
    StreamTarget std_err;
    LauncherEnd at_launcher_end = LauncherEnd::EndsItOnWindows;
};

// How a child ended: its exit code (minus the signal number when a signal ended
// it), or the system's text when waiting for it failed. Never an invented code.
using ExitStatus = Result<std::int32_t>;

// How an exit code reads in a message: "code 1"; "signal SIGKILL" for a child a
// signal ended (not on Windows); a Windows exception code in hexadecimal, as
// Windows tools show it ("code 0xC0000005"), a small negative one in decimal.
std::string exit_text(std::int32_t code);

// A started child. Destroying or releasing it never ends the process and never
// throws; a child released while still running is reaped when it ends, by a
// thread that waits for it alone.
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { release(); }

    bool valid() const { return pid_ > 0; }
    std::int64_t id() const { return pid_; }

    // The parent's ends of the pipes asked for; move them out to hand them over.
    PipeEnd& std_in() { return in_; }
    PipeEnd& std_out() { return out_; }
    PipeEnd& std_err() { return err_; }

    // Without waiting: nothing while the child runs. Once known, the outcome is
    // kept; a failed wait is final too (the child is no longer ours to wait for).
    std::optional<ExitStatus> try_wait();
    ExitStatus wait();
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    // Ends the child at once. True when it was ended or had already ended; a
    // child whose wait failed is never signalled (its id may be another's now).
    [[nodiscard]] bool kill();
    // Asks the child to end by itself (SIGTERM, which a server takes as a clean
    // shutdown). False when nothing was sent: the child has ended or is not ours
    // to signal, or the system has no such request for a program without a
    // window (Windows).
    [[nodiscard]] bool ask_to_end();
    // Lets go of the child and its pipes without ending it.
    void release() noexcept;

    // What the start could not do as asked, the child running all the same, for
    // the caller to say: a child that was to end with the launcher but could not
    // be tied to it (Windows: the launcher's job refused it). Empty otherwise.
    const std::string& start_note() const { return start_note_; }

private:
    friend Result<Child> spawn(const SpawnRequest& launch);
    friend void end_unheld(MariadbProcess& server);
    std::int64_t pid_ = -1;
    std::intptr_t process_ = 0;  // the process handle on Windows
    std::optional<ExitStatus> outcome_;
    PipeEnd in_, out_, err_;
    std::string start_note_;
};

// A server just started, on its way to its one holder. Neither copied nor
// moved, it reaches that holder only within the expression that spawned it
// (`hold(o, spawn_server(...))`), so that no step can return between the spawn
// and the hold; the holder takes the process out, once. One that nobody took is
// ended when dropped (`end_unheld`), never let go to run unwatched.
template <class Process>
class [[nodiscard]] Spawned {
public:
    explicit Spawned(Process process) : process_(std::move(process)) {}
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    Spawned(Spawned&&) = delete;
    Spawned& operator=(Spawned&&) = delete;
    ~Spawned() {
        if (!taken_) end_unheld(process_);
    }

    Process take() && {
        taken_ = true;
        return std::move(process_);
    }
    // The process while it is still here: a start that waits for it before
    // anyone holds it.
    Process& process() { return process_; }

private:
    Process process_;
    bool taken_ = false;
};

// A child nobody holds: asked to end (a server shuts down cleanly), or killed
// where the system has no such request; never waited for here (its end is
// reaped as a released child's).
inline void end_unheld(Child& child) {
    if (!child.ask_to_end()) (void)child.kill();
}

// Asks a MariaDB server to end by itself, as its service manager does: SIGTERM,
// or on Windows the shutdown event it opens under its process id. False when
// nothing was sent: it has ended, or (Windows) it has not opened the event yet.
[[nodiscard]] bool ask_mariadb_to_end(Child& server);

// A MariaDB server's process on its way to its holder (Spawned).
struct MariadbProcess {
    Child child;
};
// Dropped unheld, it is asked to shut down (ask_mariadb_to_end), never killed.
// On Windows one that has not opened its shutdown event yet is asked as soon as
// it has, by a thread that watches that process alone until then or its end.
void end_unheld(MariadbProcess& server);

// Starts a program. A Windows program image that this system cannot run itself
// is started through `wine` found on PATH, with the same arguments and streams.
// The error is the system's text, or the refusal below.
Result<Child> spawn(const SpawnRequest& launch);

// A NUL inside the program, an argument, the working folder or an environment
// variable would silently cut the command line or the environment there (and
// drop what follows): such a request is refused with this text. Nothing when
// the request is whole.
[[nodiscard]] std::optional<std::string> spawn_request_refusal(const SpawnRequest& launch);

// A write to a pipe whose reader has gone returns an error instead of ending
// the launcher. Idempotent; spawn() calls it too.
void ignore_broken_pipe_signal();

// The first executable file of that name in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// True when the file starts like a Windows program image ("MZ").
bool is_windows_image(const std::filesystem::path& file);

}  // namespace qro::platform
