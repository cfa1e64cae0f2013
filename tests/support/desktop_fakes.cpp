/*
 * Fakes desktop programs by writing /bin/sh scripts into a scratch bin folder, which an
 * EnvOverride puts first on PATH for the fake's lifetime. The scripts leave their records (pid,
 * arguments, opened path) as files in the scratch folder. The accessors poll for those files for
 * up to five seconds. The pid and the opened path are written under a .tmp name and then renamed.
 */
#include "support/desktop_fakes.h"

#include <chrono>

namespace qro::test {

namespace fs = std::filesystem;

void write_script(const fs::path& file, const std::string& body) {
    write_file(file, "#!/bin/sh\n" + body + "\n");
    // owner_all gives the owner read, write and run, and replaces any other permission bits.
    fs::permissions(file, fs::perms::owner_all);
}

FakeZenity::FakeZenity(const std::string& answer, int code, bool held)
    : path_("PATH", (scratch_ / "bin").string() + ":/usr/bin:/bin") {
    const std::string dir = scratch_.path().string();
    // $$ is the script's own shell pid, which is the pid running() later checks.
    std::string body = "echo $$ > '" + dir + "/pid.tmp' && mv '" + dir + "/pid.tmp' '" + dir + "/pid.txt'\n" +
                       "for a in \"$@\"; do echo \"$a\" >> '" + dir + "/args.txt'; done\n";
    // Held: open until released, 30 s at most.
    if (held) body += "n=0; while [ ! -e '" + dir + "/release' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n";
    // The answer sits inside single quotes, so it must hold none.
    body += "printf '%s\\n' '" + answer + "'\nexit " + std::to_string(code);
    write_script(scratch_ / "bin" / "zenity", body);
}

// The held loop looks for this file every 0.05 s.
void FakeZenity::release() const { write_file(scratch_ / "release", ""); }

bool FakeZenity::running() const {
    const fs::path pid_file = scratch_ / "pid.txt";
    // False when no zenity has started within 5 s.
    if (!wait_until([&] { return fs::exists(pid_file); }, std::chrono::seconds(5))) return false;
    const std::string pid = read_file(pid_file);
    // A process that ended but was not reaped yet still counts: it is not gone.
    return fs::exists("/proc/" + pid.substr(0, pid.find('\n')));
}

std::string FakeZenity::args() const {
    std::error_code ec;
    // The error_code overload does not throw; with no start yet, the result is empty.
    return fs::exists(scratch_ / "args.txt", ec) ? read_file(scratch_ / "args.txt") : std::string();
}

FakeFileManager::FakeFileManager(int code) : path_("PATH", (scratch_ / "bin").string() + ":/usr/bin:/bin") {
    // Written beside, then renamed: a reader never sees half a line.
    write_script(scratch_ / "bin" / "xdg-open", "printf '%s' \"$1\" > '" + (scratch_ / "opened.tmp").string() +
                                                    "' && mv '" + (scratch_ / "opened.tmp").string() + "' '" +
                                                    (scratch_ / "opened.txt").string() + "'\nexit " +
                                                    std::to_string(code));
}

std::string FakeFileManager::opened() const {
    const fs::path record = scratch_ / "opened.txt";
    // Empty when xdg-open has not run within 5 s.
    if (!wait_until([&] { return fs::exists(record); }, std::chrono::seconds(5))) return {};
    return read_file(record);
}

}  // namespace qro::test
