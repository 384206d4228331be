/*
 * Hands the command line to RunCubeTool and returns its exit code.
 */
#include "cli/cubetool.h"

int main(int argc, char** argv) {
    return kv::cli::RunCubeTool(argc, argv);
}
