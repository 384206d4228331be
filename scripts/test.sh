#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Usage: scripts/test.sh [BUILD_DIR]   (default build/asan); extra ctest arguments in CTEST_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
jobs=$(nproc)

# Unoptimised: it halves the build on a small machine, and the tests take seconds anyway.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
      -DVELMORA_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Any sanitizer report fails the test that caused it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
# A hung test fails instead of blocking the run.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs" ${CTEST_ARGS:-}
