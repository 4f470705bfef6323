#!/bin/sh
# soak.sh [-b BUILD] [-w PREFIX] [-p PROCESSES] [-r ROUNDS] [-l LOAD] [-o LOG] [-- SOAK ARGS...]
# The long soak: ROUNDS rounds of PROCESSES graph_soak processes at once
# (each runs its own thousands of graphs in one process, with its own seed),
# beside LOAD busy loops that keep the CPU loaded. Every line the programs
# print goes to LOG; the counts per middle filter are added up at the end.
#   scripts/soak.sh -p 4 -r 10 -l 4 -- --graphs 3000 --middle tarn,probe,none
#   scripts/soak.sh -- --raw --no-stacks --middle tarn    (Stop at once on EC_COMPLETE)
# BUILD is a Windows build folder (build/windows); its graph_soak runs in a
# prefix of its own (BUILD/wineprefix-soak, or PREFIX: an absolute path),
# ended afterwards.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
processes=2
rounds=1
load=0
log=""
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$(cd "$2" && pwd); shift 2 ;;
    -w) prefix=$2; shift 2 ;;
    -p) processes=$2; shift 2 ;;
    -r) rounds=$2; shift 2 ;;
    -l) load=$2; shift 2 ;;
    -o) log=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
program="$build/tests/soak/graph_soak.exe"
[ -f "$program" ] || { echo "soak.sh: no $program: build the preset first" >&2; exit 2; }
prefix=${prefix:-"$build/wineprefix-soak"}
[ -n "$log" ] || log="$build/soak-$(date -u +%Y%m%dT%H%M%S).log"
work=$(mktemp -d)

loaders=""
cleanup() {
  for pid in $loaders; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/wine-stop.sh" "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$root/scripts/wine-start.sh" "$prefix"
i=0
while [ "$i" -lt "$load" ]; do
  sh -c 'while :; do :; done' &
  loaders="$loaders $!"
  i=$((i + 1))
done

echo "soak.sh: $rounds rounds of $processes processes, $load busy loops, log $log" | tee -a "$log"
round=1
while [ "$round" -le "$rounds" ]; do
  n=1
  pids=""
  while [ "$n" -le "$processes" ]; do
    (cd "$(dirname "$program")" &&
      "$root/scripts/wine-run.sh" "$prefix" "$program" "$@" >"$work/$round-$n.out" 2>&1 </dev/null || true) &
    pids="$pids $!"
    n=$((n + 1))
  done
  for pid in $pids; do wait "$pid"; done
  cat "$work"/"$round"-*.out >>"$log"
  rm -f "$work"/"$round"-*.out
  echo "soak.sh: round $round done $(date -u +%H:%M:%S)" | tee -a "$log"
  round=$((round + 1))
done

# "middle tarn: 3000 graphs, 0 hangs, 0 failures" lines, added up.
awk '/^middle [a-z]+: [0-9]+ graphs/ { g[$2] += $3; h[$2] += $5; f[$2] += $7 }
     END { for (m in g) printf "total middle %s %d graphs, %d hangs, %d failures\n", m, g[m], h[m], f[m] }' "$log" |
  tee -a "$log"
! grep -q '^total middle .* [1-9][0-9]* \(hangs\|failures\)' "$log"
