#!/bin/sh
# setup.sh [PACKAGE...]: installs, from Debian's packages, whatever the build
# and the tests need and this machine lacks, and the packages named (as the
# benchmark names ffmpeg and sox). Safe to run again; installs nothing when all
# is there. The 32-bit module needs the i386 architecture for 32-bit Wine and
# its WAVE parser's GStreamer plug-ins; run this before any Wine prefix is
# made (wine-start.sh makes anew a prefix made without 32-bit Wine).
# The plugins are proven in the Linux hosts named below (lv2apply, ffmpeg, sox,
# GStreamer, PipeWire); their benchmark names the peers it times them against
# (x42-plugins, lsp-plugins-lv2), which the tests do not need.
set -eu

packages="
cmake
ninja-build
g++
googletest
libgtest-dev
libbenchmark-dev
g++-mingw-w64-x86-64-posix
g++-mingw-w64-i686-posix
wine
wine64
wine32:i386
gstreamer1.0-plugins-good
gstreamer1.0-plugins-good:i386
libasound2
libasound2:i386
xvfb
xdotool
imagemagick
x11-utils
pkg-config
libsndfile1-dev
libcairo2-dev
libebur128-dev
sox
ffmpeg
nlohmann-json3-dev
fonts-dejavu-core
clang-14
libclang-rt-14-dev
clang-format-14
nsis
ffmpeg
sox
lv2-dev
ladspa-sdk
lilv-utils
sordi
gstreamer1.0-tools
gstreamer1.0-plugins-bad
pipewire-bin
lintian
dpkg-dev
file
man-db
bsdextrautils
$*
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
# Without recommends, but the WAVE parser needs gstreamer1.0-plugins-good, named above.
$sudo apt-get install -y -q --no-install-recommends $missing
