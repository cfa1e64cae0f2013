/*
 * Runs the launcher on the program's arguments and returns its status.
 */
#include "main/launcher.h"
#include "platform/system.h"

int main(int argc, char** argv) { return qro::entry::run_launcher(qro::platform::program_arguments(argc, argv)); }
