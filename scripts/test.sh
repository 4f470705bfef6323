#!/bin/sh
# test.sh: sets up what is missing, checks the tree's style, builds every preset (native, sanitize,
# windows, windows32) and runs every test, then checks the main command
# (scripts/main.sh) as a new user runs it. The Windows tests of each module run
# under Wine in a prefix inside its build folder (build/windows,
# build/windows32), the main command in its own (build/main/wineprefix); no
# Wine process is left running afterwards. The windows preset also makes the
# setup program (both bitnesses' modules) and tests it in a fresh prefix.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

echo "== one style across the tree"
scripts/format.sh --check

trap 'for build in windows windows32; do scripts/wine-stop.sh "$root/build/$build/wineprefix"; done' EXIT INT TERM

for preset in native sanitize windows windows32 fuzz; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
  [ "$preset" != native ] || tests/package/deb_test.sh
done
echo "== the main command, as a new user runs it"
tests/host/main_command_test.sh
echo "== all presets built and passed"
