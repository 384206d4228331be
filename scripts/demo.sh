#!/usr/bin/env bash
# Sets up, builds the viewer, builds the demo cube when it is missing and opens the viewer on it.
# Without a display it says so and prints the demo pivot with velmora-cube instead.
# Usage: scripts/demo.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-cube
cli="$build/src/cli/velmora-cube"
cube=build/demo/demo.cub
if [ ! -f "$cube" ]; then
  "$cli" demo-data build/demo
  "$cli" build --map demo/sales.xml --source build/demo/sales.csv --description "Демо: продажи" \
    -o "$cube"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the viewer on: the demo pivot, as velmora-cube prints it."
  exec "$cli" pivot "$cube"
fi
exec "$build/src/viewer/velmora" "$cube"
