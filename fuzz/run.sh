#!/bin/sh
# run.sh FUZZER SECONDS WORKDIR SEEDS: runs one libFuzzer program for SECONDS
# on the committed seeds, growing a corpus of its own in WORKDIR/corpus (the
# seeds are only read). A crashing input is kept in WORKDIR/artifacts and
# fails the run; the output ends with libFuzzer's final statistics.
set -eu
fuzzer=$1
seconds=$2
workdir=$3
seeds=$4

mkdir -p "$workdir/corpus" "$workdir/artifacts"
exec "$fuzzer" \
  -max_total_time="$seconds" \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$workdir/artifacts/" \
  "$workdir/corpus" "$seeds"
