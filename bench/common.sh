# Sourced by the benchmark scripts after they set $root, $build, $tarn,
# $clip and $tmpfs.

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
