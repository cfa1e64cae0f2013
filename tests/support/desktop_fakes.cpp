#include "support/desktop_fakes.h"

#include <chrono>

namespace qro::test {

namespace fs = std::filesystem;

void write_script(const fs::path& file, const std::string& body) {
    write_file(file, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
}

FakeZenity::FakeZenity(const std::string& answer, int code)
    : path_("PATH", (scratch_ / "bin").string() + ":/usr/bin:/bin") {
    write_script(scratch_ / "bin" / "zenity", "for a in \"$@\"; do echo \"$a\" >> '" + (scratch_ / "args.txt").string() +
                                                  "'; done\nprintf '%s\\n' '" + answer + "'\nexit " +
                                                  std::to_string(code));
}

std::string FakeZenity::args() const {
    std::error_code ec;
    return fs::exists(scratch_ / "args.txt", ec) ? read_file(scratch_ / "args.txt") : std::string();
}

FakeFileManager::FakeFileManager() : path_("PATH", (scratch_ / "bin").string() + ":/usr/bin:/bin") {
    // Written beside, then renamed: a reader never sees half a line.
    write_script(scratch_ / "bin" / "xdg-open", "printf '%s' \"$1\" > '" + (scratch_ / "opened.tmp").string() +
                                                    "' && mv '" + (scratch_ / "opened.tmp").string() + "' '" +
                                                    (scratch_ / "opened.txt").string() + "'");
}

std::string FakeFileManager::opened() const {
    const fs::path record = scratch_ / "opened.txt";
    if (!wait_until([&] { return fs::exists(record); }, std::chrono::seconds(5))) return {};
    return read_file(record);
}

}  // namespace qro::test
