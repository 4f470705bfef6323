#!/bin/sh
# test.sh: sets up what is missing, builds every preset (native, sanitize,
# windows) and runs every test, then checks the main command (scripts/main.sh)
# as a new user runs it. The Windows tests run under Wine in a prefix inside
# build/windows, the main command in its own (build/main/wineprefix); no Wine
# process is left running afterwards.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

prefix="$root/build/windows/wineprefix"
trap 'scripts/wine-stop.sh "$prefix"' EXIT INT TERM

for preset in native sanitize windows; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done
echo "== the main command, as a new user runs it"
tests/host/main_command_test.sh
echo "== all presets built and passed"
