#pragma once
// The desktop's programs played by scripts first on PATH: a zenity that
// records its arguments and gives a fixed answer, and a file manager
// (xdg-open) that records the folder it was asked to open.
// A held zenity stays open until released, as a player looking at the dialog.

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace qro::test {

// Writes an executable /bin/sh script.
void write_script(const std::filesystem::path& file, const std::string& body);

// While it lives, zenity prints `answer` (nothing and exit code 1: cancelled).
// A held one stays open, as a player looking at the dialog, until released.
class FakeZenity {
public:
    explicit FakeZenity(const std::string& answer, int code = 0, bool held = false);
    // Every argument of every start, one a line.
    std::string args() const;
    // A held zenity answers now.
    void release() const;
    // Whether the last zenity started is still a live process (waits until one has started).
    bool running() const;

private:
    ScratchDir scratch_;
    EnvOverride path_;
};

// While it lives, xdg-open notes its one argument and ends with `code`.
class FakeFileManager {
public:
    explicit FakeFileManager(int code = 0);
    // The folder opened last, once it was started (waits a few seconds); empty when none.
    std::string opened() const;

private:
    ScratchDir scratch_;
    EnvOverride path_;
};

}  // namespace qro::test
