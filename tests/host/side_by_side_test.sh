#!/bin/sh
# side_by_side_test.sh SHARED PRIVATE WORK CLIP OTHER_PRESET OTHER_BUILD MODULE HOST
# The 64-bit and the 32-bit Tarn.ax registered side by side in one prefix (a
# copy of the ready prefix SHARED, at PRIVATE), each with the regsvr32 of its
# own bitness, each at its own path: each registry view names its own module,
# the host of each bitness creates the filter from the registry and boosts
# CLIP through it, and both give the same file. Unregistering one leaves the
# other working. MODULE and HOST are this build's; the other bitness's come
# from OTHER_BUILD, built first (configured with OTHER_PRESET when new).
set -eu
shared=$1
prefix=$2
work=$3
clip=$4
other_preset=$5
other_build=$6
root=$(cd "$(dirname "$0")/../.." && pwd)
scripts="$root/scripts"
private="$root/tests/module/private_prefix.sh"
. "$root/tests/host/host_shell.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ ! -f "$other_build/build.ninja" ]; then
  (cd "$root" && cmake --preset "$other_preset" -B "$other_build" >/dev/null)
fi
cmake --build "$other_build" --target Tarn tarn_host >/dev/null

# The pairs of module and host, 64-bit first.
if [ "$other_preset" = windows ]; then
  set -- "$other_build/module/Tarn.ax" "$other_build/tools/host/tarn_host.exe" "$7" "$8"
else
  set -- "$7" "$8" "$other_build/module/Tarn.ax" "$other_build/tools/host/tarn_host.exe"
fi
module64=$1 host64=$2 module32=$3 host32=$4

rm -rf "$work"
mkdir -p "$work"
"$private" start "$shared" "$prefix"
trap '"$private" stop "$prefix"' EXIT INT TERM

windows_path() { "$scripts/wine-run.sh" "$prefix" winepath -w "$1" | tr -d '\r'; }
server_key='HKCR\CLSID\{9C405F40-5F39-4372-A775-45A2497E8664}\InprocServer32'

# expect_view BITS MODULE: the BITS-bit registry view names MODULE as the filter's server.
expect_view() {
  named=$("$scripts/wine-system.sh" "$prefix" "$1" reg query "$server_key" /ve 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p')
  [ "$named" = "$(windows_path "$2")" ] || fail "the $1-bit view names '$named' instead of $2"
}

# boost BITS HOST: HOST boosts the clip into WORK/out-BITS.wav; its summary names the registered module.
boost() {
  "$scripts/wine-run.sh" "$prefix" "$2" "$(windows_path "$clip")" "$(windows_path "$work/out-$1.wav")" \
    --boost 2.5 --blocks wine >"$work/summary-$1.txt" 2>"$work/error-$1.txt"
}

for module in "$module64" "$module32"; do
  "$scripts/wine-register.sh" "$prefix" "$module" || fail "regsvr32 could not register $module"
done
expect_view 64 "$module64"
expect_view 32 "$module32"

for bits in 64 32; do
  if [ "$bits" = 64 ]; then host=$host64 module=$module64; else host=$host32 module=$module32; fi
  if boost "$bits" "$host"; then
    grep -qxF "module: $(windows_path "$module")" "$work/summary-$bits.txt" ||
      fail "the $bits-bit host did not name $module: $(grep '^module:' "$work/summary-$bits.txt")"
  else
    fail "the $bits-bit host failed: $(cat "$work/error-$bits.txt")"
  fi
done
cmp -s "$work/out-64.wav" "$work/out-32.wav" || fail "the 64-bit and the 32-bit module give different files"

# Unregistering the 32-bit module leaves the 64-bit one registered and working.
"$scripts/wine-register.sh" "$prefix" "$module32" /u || fail "regsvr32 could not unregister $module32"
expect_view 64 "$module64"
if boost 32 "$host32"; then
  fail "the 32-bit host still created the filter after its module was unregistered"
else
  grep -qxF "$unregistered" "$work/error-32.txt" || fail "no word of the missing registration"
fi
boost 64 "$host64" || fail "the 64-bit host failed once the 32-bit module was unregistered"

if [ "$failures" -ne 0 ]; then
  echo "== side by side: $failures check(s) failed"
  exit 1
fi
echo "PASS"
