#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]  (default 30). Any crash, hang, leak or sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmora_fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
failed=0
for exe in "$build"/fuzz/*_fuzz; do
  name=$(basename "$exe")
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  # New inputs go to a scratch folder; the seed corpus in the tree is only read.
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -print_final_stats=0 -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    echo "FUZZ FAILURE: $name"; tail -n 60 "$work/log"; failed=1
    # Keep the input that failed (crash-*, timeout-*, leak-*, oom-*) for reproduction.
    mkdir -p "$build/artifacts/$name"
    cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$build/artifacts/$name/" 2>/dev/null || true
    echo "failing inputs kept in $build/artifacts/$name/"
  else
    echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$work/log" | tail -n1)"
  fi
  rm -rf "$work"
done
exit $failed
