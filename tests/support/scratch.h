#pragma once
// Test fixtures: scratch folders, small file helpers, environment overrides and
// waiting on a condition with a deadline.
// Deadlines scale with the build (time_scale: 3 under AddressSanitizer, 4 under
// ThreadSanitizer, 1 otherwise, times QRO_TEST_TIME_SCALE when set, which
// scripts/test.sh sets to 2 below four cores): wait_until, the program runs'
// waits and the limits the tests give the orchestrator are multiplied by it; a
// condition that must hold for a time (holds_for) is not. Wine keeps no access
// lists on files and makes the folder of 65 000 files too slow: those two checks
// run on Windows only (under_wine).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qro::platform {
class PipeEnd;
}

namespace qro::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Writes the bytes, creating missing parent folders.
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);
// A file name that no UTF-8 text names exactly: `before`, a character that has no
// text, then `after`. Windows names may hold an unpaired surrogate (here U+D800);
// elsewhere the byte 0xFF, which is not UTF-8, stands for it.
std::filesystem::path name_without_text(std::string_view before, std::string_view after);
// Writes the bytes to a new file of that name through the system's own call
// (CreateFileW on Windows), creating missing parent folders; false when the system
// refuses the name. Wine refuses every name with an unpaired surrogate: it keeps
// names as UTF-8 on the Linux side, which has no form for one.
bool write_file_named(const std::filesystem::path& file, std::string_view bytes);
// Sets the file's size (sparse where the file system allows; MinGW's own
// resize_file stops at 2 GiB).
void resize_file(const std::filesystem::path& file, std::uint64_t size);
// The names of the folder's entries, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// Folders `folder`/0 to `folder`/`levels`, each holding f.txt and two directory
// links, a and b, to the next one: 2^levels paths lead to the last folder.
void make_link_ladder(const std::filesystem::path& folder, int levels);

// Sets (or, with nullopt, removes) an environment variable until destroyed.
class EnvOverride {
public:
    EnvOverride(std::string name, std::optional<std::string> value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

#ifndef _WIN32
// While alive, the system reaps ended children itself (SIGCHLD ignored), so
// that every wait for one fails as it does for a child that is not ours.
class ChildrenReapedBySystem {
public:
    ChildrenReapedBySystem();
    ~ChildrenReapedBySystem();
    ChildrenReapedBySystem(const ChildrenReapedBySystem&) = delete;
    ChildrenReapedBySystem& operator=(const ChildrenReapedBySystem&) = delete;

private:
    void (*previous_)(int);
};
#endif

// How many times longer than on a quiet machine a test may wait for what it
// expects: the build's own factor (3 under AddressSanitizer, 4 under
// ThreadSanitizer, which slow the program and the stand-ins) times
// QRO_TEST_TIME_SCALE when set (a loaded or small machine).
double time_scale();
// A deadline of the tests, scaled.
std::chrono::milliseconds scaled(std::chrono::milliseconds deadline);

// Polls the condition until it holds or the deadline passes (scaled); returns its
// last value.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10));
// The condition holds at every look for that long (not scaled: watching longer
// proves nothing more); false as soon as it does not.
bool holds_for(const std::function<bool()>& condition, std::chrono::milliseconds duration);

#ifndef _WIN32
// Lets the process map at most `extra` bytes more than it has mapped now: a later
// allocation beyond that fails. For death tests, whose child is thrown away.
void limit_address_space(std::uint64_t extra);
#endif

// What the pipe gives until its other end closes (or a read fails).
std::string read_to_end(platform::PipeEnd& pipe);

// Runs a program with its standard output piped: that output and the exit code.
struct ProgramOutput {
    std::string out;
    int exit_code = 0;
};
ProgramOutput program_output(const std::filesystem::path& program, const std::vector<std::string>& args);

// The system's texts, as the platform layer gives them, for a file that does not
// exist and for a path whose folder does not exist.
std::string missing_file_text();
std::string missing_folder_text();

// True when the tests run under wine (a Windows build), which keeps no access
// lists on files and has no file names with an unpaired surrogate.
bool under_wine();
// Under wine each file a Windows program makes or removes is a round trip to
// wine's server, and folders of thousands of files cost seconds: a Linux shell
// does such bulk work in one start. Runs `script` under /bin/sh with the Linux
// forms of `paths` as $1, $2…; false when not under wine or when it fails, and
// the caller then does the work itself.
bool host_shell(const std::string& script, const std::vector<std::filesystem::path>& paths);
// A folder of thousands of files that host_shell made: its scratch folder's
// removal takes it through host_shell too.
void note_bulk_folder(const std::filesystem::path& folder);
// A sanitizer build: cases over tens of thousands of files, which find nothing
// there that their small cases miss, run in the plain suite only.
#if defined(QRO_ASAN) || defined(QRO_TSAN)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#ifndef _WIN32
// Runs a command line through /bin/sh and returns its standard output.
std::string shell_output(const std::string& command);
#endif

}  // namespace qro::test
