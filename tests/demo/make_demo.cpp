// Lays out a demo installation from the test fixtures (see support/demo_install.h):
//   qro_make_demo <folder>
// prints the installation root and the folder to put first on PATH.

#include <cstdio>
#include <filesystem>

#include "support/demo_install.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dossier>\n", argv[0]);
        return 2;
    }
    const auto demo = qro::test::lay_out_demo_installation(std::filesystem::absolute(argv[1]), {.slow = true});
    std::printf("%s\n%s\n", demo.root.c_str(), demo.bin.c_str());
    return 0;
}
