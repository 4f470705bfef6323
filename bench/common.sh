# Sourced by the benchmark scripts once they set $root: the native build
# (TARN_BUILD, default build/native) with its tarn and tarn_clip, and the
# tmpfs folder for the files (TMPFS, default /dev/shm).
build=${TARN_BUILD:-$root/build/native}
tarn=$build/tools/tarn/tarn
clip=$build/tools/clip/tarn_clip
tmpfs=${TMPFS:-/dev/shm}

# Builds tarn and tarn_clip in $build when either is missing, and installs
# ffmpeg and sox from Debian when they are missing.
bench_tools() {
  if [ ! -x "$clip" ] || [ ! -x "$tarn" ]; then
    (cd "$root" && cmake --preset native -B "$build" >/dev/null)
    cmake --build "$build" --target tarn tarn_clip
  fi
  "$root/scripts/setup.sh" ffmpeg sox
}

# A fresh folder $work in $tmpfs, named after $1, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d "$tmpfs/tarn-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}
