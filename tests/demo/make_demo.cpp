// Lays out a demo installation from the test fixtures (see support/demo_install.h):
//   qro_make_demo <folder>              for the Linux program
//   qro_make_demo --windows <folder>    for quillmere-orvane.exe (put in the
//                                       installation), from the Windows build
// prints the installation root and the folder to put first on PATH (none for Windows).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "support/demo_install.h"

int main(int argc, char** argv) {
    const bool windows = argc == 3 && std::string_view(argv[1]) == "--windows";
    if (argc != 2 && !windows) {
        std::fprintf(stderr, "usage: %s [--windows] <dossier>\n", argv[0]);
        return 2;
    }
    const auto folder = std::filesystem::absolute(argv[argc - 1]);
    try {
        if (windows) {
            const auto demo =
                qro::test::lay_out_windows_demo_installation(folder, qro::test::windows_build_dir(), {.slow = true});
            std::printf("%s\n", demo.root.c_str());
        } else {
            const auto demo = qro::test::lay_out_demo_installation(folder, {.slow = true});
            std::printf("%s\n%s\n", demo.root.c_str(), demo.bin.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
