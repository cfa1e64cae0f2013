#pragma once
// A whole installation laid out from the test fixtures, on which the real
// program can run the Play road: the database files (install_database_files)
// and the Play road fixture (install_play_fixture: stand-in servers and tools,
// templates, a valid client, the stand-in `wine` to put first on PATH).
// For the program's tests and scripts/run.sh (build/tests/qro_make_demo <folder>;
// --windows <folder> for the Windows program: the program in the installation
// folder, the stand-in built for Windows as the servers and tools, its copy with
// the game client's version resource as WoW.exe, the hand-over to Debian's
// MariaDB as MariaDB's programs).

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

#ifndef _WIN32
// Laid out from Linux, for the Windows program under wine.

// The Windows build folder: QRO_WINDOWS_BUILD_DIR of this build, or the variable
// of that name.
std::filesystem::path windows_build_dir();

// What the Windows demo takes from that folder: the zip a player downloads
// (quillmere-orvane.exe and its README), the stand-in, its copy that carries
// the game client's version, and the hand-over to Debian's MariaDB that plays
// MariaDB's programs.
inline constexpr const char* kWindowsPackage = "quillmere-orvane-windows.zip";
inline constexpr const char* kWindowsProgram = "quillmere-orvane.exe";
inline constexpr const char* kWindowsStandin = "qro_standin.exe";
inline constexpr const char* kWindowsGameStandin = "qro_standin_game.exe";
inline constexpr const char* kWindowsMariadbHandOver = "qro_mariadb_handover.exe";

// The same installation for the Windows program, with quillmere-orvane.exe
// from the zip put where its README says, in the installation's folder. Its
// servers, tools and game are those programs (the launcher starts them
// directly, no `wine` on PATH), and so are MariaDB's four programs. Throws
// when the Windows build lacks one.
DemoInstallation lay_out_windows_demo_installation(const std::filesystem::path& folder,
                                                   const std::filesystem::path& windows_build,
                                                   const DemoOptions& options = {});
#endif

}  // namespace qro::test
