#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  # Qt 6: core, gui, widgets, print support, SQL drivers, charts (whose CMake package needs the
  # OpenGL one), SVG for chart pictures
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-charts-dev
  libqt6opengl6-dev qt6-svg-dev
  # libraries
  zlib1g-dev libdeflate-dev libcsv-dev libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers for the tests: PostgreSQL server, SQLite shell, X server for screenshots
  postgresql sqlite3 xvfb xauth fonts-dejavu-core
  # a real browser that renders the HTML export headless (tests/export)
  chromium
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
