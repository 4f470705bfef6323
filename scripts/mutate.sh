#!/bin/sh
# mutate.sh [SECONDS] [SEED]: builds the sanitize preset and runs the mutation
# fuzzer on its tarn (under AddressSanitizer and UndefinedBehaviorSanitizer)
# for SECONDS (default 1200), from SEED (default random; printed). Failing
# mutants are kept in build/sanitize/mutation/, with the mutation that made
# each in the log. Ends with the counts, per seed file, of mutants refused and
# read whole; fails when any mutant broke the oracle (see
# tests/tools/mutation_fuzzer.cpp).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-1200}

scripts/setup.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target tarn_mutation_fuzzer tarn

keep=build/sanitize/mutation
mkdir -p "$keep"
env TARN_MUTATION_SECONDS="$seconds" TARN_MUTATION_KEEP="$root/$keep" ${2:+TARN_MUTATION_SEED="$2"} \
  build/sanitize/tests/tools/tarn_mutation_fuzzer >"$keep/log" 2>&1 || true
grep -v '^\[' "$keep/log"
grep -q '^\[  PASSED  \] 1 test' "$keep/log"
