#pragma once
// A whole installation laid out from the test fixtures, on which the real
// program can run the Play road: the database files (install_database_files)
// and the Play road fixture (install_play_fixture: stand-in servers and tools,
// templates, a valid client, the stand-in `wine` to put first on PATH).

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
