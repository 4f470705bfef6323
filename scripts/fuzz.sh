#!/bin/sh
# fuzz.sh [SECONDS]: builds the fuzz preset and runs every fuzzer at once, each
# for SECONDS (default 1500) on the committed seeds and a corpus of its own in
# build/fuzz/long/NAME that carries over to the next run. Then it prints, for
# each, the executions, the coverage, the corpus size and any crashing input
# kept. Fails when a fuzzer found one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-1500}
fuzzers="engine_fuzzer wave_format_fuzzer format_attributes_fuzzer host_wav_fuzzer container_fuzzer"

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

pids=""
for fuzzer in $fuzzers; do
  work="build/fuzz/long/$fuzzer"
  mkdir -p "$work"
  fuzz/run.sh "build/fuzz/fuzz/$fuzzer" "$seconds" "$work" "fuzz/seeds/$fuzzer" >"$work/log" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do
  wait "$pid" || status=1
done

for fuzzer in $fuzzers; do
  work="build/fuzz/long/$fuzzer"
  echo "== $fuzzer"
  grep -E '^#[0-9]+' "$work/log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log"
  echo "corpus_files: $(find "$work/corpus" -type f | wc -l)"
  find "$work/artifacts" -type f | sed 's/^/crash: /'
done
exit "$status"
