#!/bin/sh
# interrupt_test.sh PREFIX HOST WORK
# The host ended from outside in the middle of a long stream, once its
# temporary already holds samples (it streams the output as the samples
# arrive). Ctrl-C reaches a Wine program from a terminal as SIGINT to its
# Wine processes, which Wine passes on as a console Ctrl-C event: the host
# must exit with 130 and one line, removing its temporary, an existing output
# left as it was. SIGTERM ends a Wine process with no console event at all:
# the temporary must still go (it is marked for deletion while incomplete).
# PREFIX has Tarn.ax registered.
set -eu
here=$(dirname "$0")
. "$here/host_shell.sh"
take_arguments "$@"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

input="$work/interrupted-in.wav"
write_long_silence_wav "$input" 1200
streamed_bytes=1000000
interrupted="tarn_host: interrupted by Ctrl-C; the output was not written"

# The size of the run's temporary beside OUTPUT, or nothing while there is none.
temporary_size() {
  for t in "$work"/.out.wav.tarn-*.tmp; do
    [ -e "$t" ] && wc -c <"$t"
  done
}

# The run's Wine processes (the host and, for a 64-bit one, Wine's launcher),
# told from anything else whose command line names the input.
run_processes() {
  for p in $(pgrep -f "$input" || true); do
    case "$(readlink "/proc/$p/exe" 2>/dev/null)" in
    /usr/lib/wine/* | */wine*-preloader) echo "$p" ;;
    esac
  done
}

# interrupt SIGNAL: runs the host on the input into $work/out.wav and sends
# SIGNAL to its Wine processes once its temporary holds samples; leaves the
# exit status in $status.
interrupt() {
  "$here/../../scripts/wine-run.sh" "$prefix" "$host" "$input" "$work/out.wav" --boost 2 \
    >"$work/out.txt" 2>"$work/err.txt" &
  run=$!
  tries=0
  while [ "$(temporary_size)" -lt "$streamed_bytes" ] 2>/dev/null || [ -z "$(temporary_size)" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ] || ! kill -0 "$run" 2>/dev/null; then
      fail "$1: no temporary of $streamed_bytes bytes appeared while the host ran"
      break
    fi
    sleep 0.05
  done
  # shellcheck disable=SC2046
  kill -"$1" $(run_processes) 2>/dev/null || true
  status=0
  wait "$run" || status=$?
  sed 's/^/  | /' "$work/err.txt"
}

# no_leftovers CASE: the folder holds the input, the logs and, when given, out.wav.
no_leftovers() {
  left=$(ls -A "$work" | grep -vxE 'interrupted-in.wav|out.txt|err.txt|out.wav' || true)
  [ -z "$left" ] || fail "$1: left behind: $left"
}

echo "-- Ctrl-C with an output in place"
echo "the old output" >"$work/out.wav"
interrupt INT
[ "$status" -eq 130 ] || fail "Ctrl-C: exit status $status, expected 130"
[ "$(cat "$work/err.txt")" = "$interrupted" ] || fail "Ctrl-C: not the one line '$interrupted'"
[ ! -s "$work/out.txt" ] || fail "Ctrl-C: a summary was printed"
[ "$(cat "$work/out.wav")" = "the old output" ] || fail "Ctrl-C: the old output changed"
no_leftovers Ctrl-C

echo "-- Ctrl-C with no output yet"
rm -f "$work/out.wav"
interrupt INT
[ "$status" -eq 130 ] || fail "Ctrl-C, no output: exit status $status, expected 130"
[ ! -e "$work/out.wav" ] || fail "Ctrl-C, no output: an output was written"
no_leftovers "Ctrl-C, no output"

echo "-- SIGTERM with an output in place"
echo "the old output" >"$work/out.wav"
interrupt TERM
[ "$status" -ne 0 ] || fail "SIGTERM: exit status 0"
[ "$(cat "$work/out.wav")" = "the old output" ] || fail "SIGTERM: the old output changed"
no_leftovers SIGTERM

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
echo "PASS"
