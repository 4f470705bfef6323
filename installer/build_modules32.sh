#!/bin/sh
# build_modules32.sh SOURCE PRESET BUILD: builds the 32-bit Tarn.ax and
# TarnMF.dll in BUILD, configuring it with PRESET when it is new; its build
# shows what failed, if anything does.
set -eu
if [ ! -f "$3/build.ninja" ]; then
  (cd "$1" && cmake --preset "$2" -B "$3" >/dev/null)
fi
cmake --build "$3" --target Tarn TarnMF
