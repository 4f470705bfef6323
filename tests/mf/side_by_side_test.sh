#!/bin/sh
# side_by_side_test.sh SHARED PRIVATE WORK OTHER_PRESET OTHER_BUILD TARNMF TARNAX PROBE
# The 64-bit and the 32-bit TarnMF.dll and Tarn.ax registered side by side in
# one prefix (a copy of the ready prefix SHARED, at PRIVATE), each with the
# regsvr32 of its own bitness: each registry view names its own modules, and
# registered_probe of each bitness finds the transform with MFTEnumEx,
# activates and runs it, and creates the filter, each from its own build.
# Unregistering the 32-bit ones leaves the 64-bit ones working; unregistering
# all four leaves both registry views exactly as they were before. TARNMF, TARNAX and PROBE are this build's; the other bitness's come
# from OTHER_BUILD, built first (configured with OTHER_PRESET when new).
set -eu
shared=$1
prefix=$2
work=$3
other_preset=$4
other_build=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
scripts="$root/scripts"
private="$root/tests/module/private_prefix.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ ! -f "$other_build/build.ninja" ]; then
  (cd "$root" && cmake --preset "$other_preset" -B "$other_build" >/dev/null)
fi
cmake --build "$other_build" --target TarnMF Tarn registered_probe >/dev/null
other_transform="$other_build/mf/module/TarnMF.dll"
other_filter="$other_build/module/Tarn.ax"
other_probe="$other_build/tests/mf/registered_probe.exe"

# The triples of transform module, filter module and probe, 64-bit first.
if [ "$other_preset" = windows ]; then
  set -- "$other_transform" "$other_filter" "$other_probe" "$6" "$7" "$8"
else
  set -- "$6" "$7" "$8" "$other_transform" "$other_filter" "$other_probe"
fi
transform64=$1 filter64=$2 probe64=$3 transform32=$4 filter32=$5 probe32=$6

rm -rf "$work"
mkdir -p "$work"
"$private" start "$shared" "$prefix"
trap '"$private" stop "$prefix"' EXIT INT TERM

windows_path() { "$scripts/wine-run.sh" "$prefix" winepath -w "$1" | tr -d '\r'; }

# export_views NAME: both registry views of the classes, as reg exports them.
export_views() {
  for bits in 64 32; do
    "$scripts/wine-system.sh" "$prefix" "$bits" reg export 'HKLM\Software\Classes' "$(windows_path "$work")\\$1-$bits.reg" /y \
      >/dev/null 2>&1 || fail "reg export of the $bits-bit view failed"
  done
}

# expect_server BITS CLSID MODULE: the BITS-bit view names MODULE as the class's server.
expect_server() {
  named=$("$scripts/wine-system.sh" "$prefix" "$1" reg query "HKCR\\CLSID\\$2\\InprocServer32" /ve 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p')
  [ "$named" = "$(windows_path "$3")" ] || fail "the $1-bit view names '$named' for $2 instead of $3"
}

# probe BITS PROBE TRANSFORM FILTER: the probe finds and runs the modules of its bitness.
probe() {
  if "$scripts/wine-run.sh" "$prefix" "$2" >"$work/probe-$1.txt" 2>"$work/probe-$1-errors.txt"; then
    tr -d '\r' <"$work/probe-$1.txt" >"$work/probe-$1-lines.txt"
    grep -qxF "transform: $(windows_path "$3")" "$work/probe-$1-lines.txt" ||
      fail "the $1-bit probe loaded another transform: $(cat "$work/probe-$1-lines.txt")"
    grep -qxF "filter: $(windows_path "$4")" "$work/probe-$1-lines.txt" ||
      fail "the $1-bit probe loaded another filter: $(cat "$work/probe-$1-lines.txt")"
  else
    fail "the $1-bit probe failed: $(cat "$work/probe-$1-errors.txt")"
  fi
}

export_views before
for module in "$transform64" "$filter64" "$transform32" "$filter32"; do
  "$scripts/wine-register.sh" "$prefix" "$module" || fail "regsvr32 could not register $module"
done
transform_class='{F82C1A38-5227-44E8-9E7C-89150ACD44EA}'
filter_class='{9C405F40-5F39-4372-A775-45A2497E8664}'
expect_server 64 "$transform_class" "$transform64"
expect_server 32 "$transform_class" "$transform32"
expect_server 64 "$filter_class" "$filter64"
expect_server 32 "$filter_class" "$filter32"
probe 64 "$probe64" "$transform64" "$filter64"
probe 32 "$probe32" "$transform32" "$filter32"

# The 32-bit modules go first: the 64-bit ones stay registered and working.
for module in "$transform32" "$filter32"; do
  "$scripts/wine-register.sh" "$prefix" "$module" /u || fail "regsvr32 could not unregister $module"
done
probe 64 "$probe64" "$transform64" "$filter64"
if "$scripts/wine-run.sh" "$prefix" "$probe32" >/dev/null 2>&1; then
  fail "the 32-bit probe still found its modules after they were unregistered"
fi
for module in "$transform64" "$filter64"; do
  "$scripts/wine-register.sh" "$prefix" "$module" /u || fail "regsvr32 could not unregister $module"
done
export_views after
for bits in 64 32; do
  if ! cmp -s "$work/before-$bits.reg" "$work/after-$bits.reg"; then
    fail "the $bits-bit view differs after unregistration:"
    diff "$work/before-$bits.reg" "$work/after-$bits.reg" | head -20 || true
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "== side by side: $failures check(s) failed"
  exit 1
fi
echo "PASS"
