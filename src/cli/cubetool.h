#pragma once
// The headless host behind velmora-cube.

namespace kv::cli {

// Runs velmora-cube with its command-line arguments; returns the process exit code.
int RunCubeTool(int argc, char** argv);

} // namespace kv::cli
