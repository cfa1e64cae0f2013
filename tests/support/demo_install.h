#pragma once
// A whole installation laid out from the test fixtures, on which the real
// program can run the Play road: MariaDB behind the wrapper programs with the
// sample dumps, the server templates, the stand-in login and world servers and
// extraction tools, a game client with its archives and a PE WoW.exe of the
// right version, and a stand-in `wine` to put first on PATH (it plays the game).

#include <filesystem>

namespace qro::test {

struct DemoOptions {
    // Pauses that let a person watch the road: world loading, tool output.
    bool slow = false;
};

struct DemoInstallation {
    std::filesystem::path root;  // folder/installation
    std::filesystem::path bin;   // folder/bin, holding `wine`
};

// Lays out `folder`/installation and `folder`/bin (the folder is created).
DemoInstallation lay_out_demo_installation(const std::filesystem::path& folder, const DemoOptions& options = {});

}  // namespace qro::test
