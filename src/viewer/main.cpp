/*
 * Hands the command line to RunViewer and returns its exit code.
 */
#include "viewer/startup.h"

int main(int argc, char** argv) {
    return cs::RunViewer(argc, argv);
}
