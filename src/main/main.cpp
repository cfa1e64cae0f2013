#include <string>
#include <vector>

#include "main/launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return qro::entry::run_launcher(args);
}
