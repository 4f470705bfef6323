#!/bin/sh
# setup_test.sh SETUP VERSION PREFIX WORK CASES OTHER_BUILD PROBE HOST READ_ONLY_KEY
# Tarn's setup program (of VERSION) as a user runs it, silently, in a fresh 64-bit Wine
# prefix made at PREFIX: it installs both bitnesses' modules into their
# Program Files folders; each registry view names each module there; the
# probe and the host of each bitness (PROBE and HOST this build's, the
# 32-bit ones from OTHER_BUILD, brought up to date first) find the filter
# and the transform in the registry, the mapper lists the filter with
# MERIT_DO_NOT_USE, and the host boosts CASES/s16-2ch-plain.wav to the
# native tool's very bytes through each module. A second install changes
# nothing, nor does one that meets a module in use, the uninstaller takes
# back everything, and a setup that cannot make its folder, or write a
# registry key (READ_ONLY_KEY makes one that no one may write), fails with
# nothing left behind.
set -eu
setup=$1
version=$2
prefix=$3
work=$4
cases=$5
other_build=$6
probe64=$7
host64=$8
read_only_key=$9
root=$(cd "$(dirname "$0")/../.." && pwd)
scripts="$root/scripts"
failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

cmake --build "$other_build" --target registered_probe tarn_host >/dev/null
probe32="$other_build/tests/mf/registered_probe.exe"
host32="$other_build/tools/host/tarn_host.exe"
clip="$cases/s16-2ch-plain.wav"
native="$cases/s16-2ch-plain.native.wav"

rm -rf "$work" "$prefix"
mkdir -p "$work"
trap '"$scripts/wine-stop.sh" "$prefix"; rm -rf "$prefix"' EXIT INT TERM
"$scripts/wine-start.sh" "$prefix"

program_files64="$prefix/drive_c/Program Files"
program_files32="$prefix/drive_c/Program Files (x86)"
folder64='C:\Program Files\Tarn'
folder32='C:\Program Files (x86)\Tarn'
filter_class='{9C405F40-5F39-4372-A775-45A2497E8664}'
transform_class='{F82C1A38-5227-44E8-9E7C-89150ACD44EA}'
# Media Foundation names its keys by the bare identifier.
transform_id='f82c1a38-5227-44e8-9e7c-89150acd44ea'
audio_effects='11064c48-3648-4ed0-932e-05ce8ac811b7'
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarn'

run() { "$scripts/wine-run.sh" "$prefix" "$@"; }
windows_path() { run winepath -w "$1" | tr -d '\r'; }
query() { "$scripts/wine-system.sh" "$prefix" "$@" 2>/dev/null | tr -d '\r'; }
# has_key BITS KEY: the BITS-bit view holds KEY.
has_key() { "$scripts/wine-system.sh" "$prefix" "$1" reg query "$2" >/dev/null 2>&1; }

# snapshot NAME: both registry views of HKLM\Software as reg exports them
# (both at once: each takes seconds), and what both Program Files folders hold.
snapshot() {
  "$scripts/wine-system.sh" "$prefix" 64 reg export 'HKLM\Software' "$work_windows\\$1-64.reg" /y >/dev/null 2>&1 &
  export64=$!
  "$scripts/wine-system.sh" "$prefix" 32 reg export 'HKLM\Software' "$work_windows\\$1-32.reg" /y >/dev/null 2>&1 &
  export32=$!
  wait "$export64" || fail "reg export of the 64-bit view failed"
  wait "$export32" || fail "reg export of the 32-bit view failed"
  (cd "$prefix/drive_c" && find "Program Files" "Program Files (x86)" | sort >"$work/$1-files.txt")
}

# same_as BEFORE AFTER WHEN: the snapshots agree, else the test fails showing how.
same_as() {
  for part in 64.reg 32.reg files.txt; do
    if ! cmp -s "$work/$1-$part" "$work/$2-$part"; then
      fail "$3: $part differs from $1"
      diff "$work/$1-$part" "$work/$2-$part" | head -20 || true
    fi
  done
}

# install WHEN: the setup program, silent, succeeds.
install() {
  status=0
  run "$setup" /S || status=$?
  [ "$status" -eq 0 ] || fail "$1: setup exited with $status"
}

# expect_listed COUNT WHEN: Wine's list of installed programs (its
# uninstaller, as the system's settings show it) names Tarn COUNT times.
expect_listed() {
  listed=$(run uninstaller --list | tr -d '\r' | grep -cxF "Tarn|||Tarn $version" || true)
  [ "$listed" -eq "$1" ] || fail "$2: the list of installed programs names Tarn $listed times, not $1"
}

# expect_value BITS KEY NAME VALUE: the BITS-bit view holds VALUE under KEY.
expect_value() {
  if [ "$3" = "(Default)" ]; then
    got=$(query "$1" reg query "$2" /ve | sed -n 's/^ *(Default) *REG_[A-Z_]* *//p')
  else
    got=$(query "$1" reg query "$2" /v "$3" | sed -n "s/^ *$3 *REG_[A-Z_]* *//p")
  fi
  [ "$got" = "$4" ] || fail "the $1-bit view holds '$got' for $2 $3 instead of '$4'"
}

# expect_installed BITS FOLDER
expect_installed() {
  expect_value "$1" "HKCR\\CLSID\\$filter_class\\InprocServer32" "(Default)" "$2\\Tarn.ax"
  expect_value "$1" "HKCR\\CLSID\\$transform_class\\InprocServer32" "(Default)" "$2\\TarnMF.dll"
  has_key "$1" "HKCR\\MediaFoundation\\Transforms\\$transform_id" ||
    fail "the $1-bit view has no Media Foundation transform key"
  has_key "$1" "HKCR\\MediaFoundation\\Transforms\\Categories\\$audio_effects\\$transform_id" ||
    fail "the $1-bit view does not list the transform among the audio effects"
}

# clients BITS PROBE HOST FOLDER: the probe finds both modules in FOLDER,
# the mapper lists the filter with MERIT_DO_NOT_USE, and the host boosts
# the clip through the filter and the transform to the native tool's bytes.
clients() {
  if run "$2" >"$work/probe-$1.txt" 2>"$work/probe-$1-errors.txt"; then
    tr -d '\r' <"$work/probe-$1.txt" >"$work/probe-$1-lines.txt"
    for line in "transform: $4\\TarnMF.dll" "filter: $4\\Tarn.ax" "filter merit: 0x00200000"; do
      grep -qxF "$line" "$work/probe-$1-lines.txt" || fail "the $1-bit probe printed no '$line'"
    done
  else
    fail "the $1-bit probe failed: $(cat "$work/probe-$1-errors.txt")"
  fi
  for path in graph session; do
    option=""
    module="$4\\Tarn.ax"
    [ "$path" = graph ] || option=--media-foundation module="$4\\TarnMF.dll"
    out="$work/out-$1-$path.wav"
    # On a loaded machine Wine 8's Media Session now and then stalls before
    # its first sample (the host tests meet it too): such a run, named by
    # the host's line for it, is tried once more.
    for try in first second; do
      status=0
      # shellcheck disable=SC2086
      run "$3" "$(windows_path "$clip")" "$(windows_path "$out")" --boost 2.5 --blocks wine $option \
        >"$work/host-$1-$path.txt" 2>&1 || status=$?
      if [ "$status" -eq 0 ] || [ "$try" = second ] ||
        ! grep -q ': no media sample of .* came for ' "$work/host-$1-$path.txt"; then
        break
      fi
      echo "NOTE: Wine's Media Session stalled for the $1-bit host; once more"
    done
    if [ "$status" -eq 0 ]; then
      tr -d '\r' <"$work/host-$1-$path.txt" | grep -qxF "module: $module" ||
        fail "the $1-bit host's $path did not go through $module"
      cmp -s "$out" "$native" || fail "the $1-bit host's $path gives other bytes than the native tool"
    else
      fail "the $1-bit host's $path failed: $(cat "$work/host-$1-$path.txt")"
    fi
  done
}

work_windows=$(windows_path "$work")
snapshot before

# A file where the 32-bit folder goes (the second folder setup makes): setup
# says so, exits with 2 and takes back the 64-bit folder it made.
touch "$program_files32/Tarn"
status=0
run "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "setup exited with $status where it cannot make its folder"
[ -f "$program_files32/Tarn" ] || fail "the file in the way of the folder is gone"
rm -f "$program_files32/Tarn"
snapshot refused
same_as before refused "after the setup that could not make its folder"

install "the first install"
for file in "$program_files64/Tarn/Tarn.ax" "$program_files64/Tarn/TarnMF.dll" "$program_files64/Tarn/uninstall.exe" \
  "$program_files32/Tarn/Tarn.ax" "$program_files32/Tarn/TarnMF.dll"; do
  [ -f "$file" ] || fail "setup did not install $file"
done
expect_installed 64 "$folder64"
expect_installed 32 "$folder32"
for value in "DisplayName=Tarn $version" "DisplayVersion=$version" "Publisher=Tarn project" \
  "InstallLocation=$folder64" "UninstallString=\"$folder64\\uninstall.exe\"" \
  "QuietUninstallString=\"$folder64\\uninstall.exe\" /S" "NoModify=0x1" "NoRepair=0x1"; do
  expect_value 64 "$entry" "${value%%=*}" "${value#*=}"
done
size=$(query 64 reg query "$entry" /v EstimatedSize | sed -n 's/^ *EstimatedSize *REG_DWORD *//p')
[ "$((size))" -gt 0 ] || fail "the entry's EstimatedSize is '$size'"
! has_key 32 "$entry" || fail "the 32-bit view holds an entry of its own"
clients 64 "$probe64" "$host64" "$folder64"
clients 32 "$probe32" "$host32" "$folder32"
expect_listed 1 "after the first install"
snapshot installed

# Installing over it leaves one registration and one entry: nothing changes.
install "the second install"
snapshot reinstalled
same_as installed reinstalled "after the second install"
expect_listed 1 "after the second install"
clients 64 "$probe64" "$host64" "$folder64"

# A running program that holds the 64-bit Tarn.ax (the probe, until its
# standard input ends): setup, silent, exits with 2 before it changes anything.
mkfifo "$work/hold"
run "$probe64" --hold <"$work/hold" >"$work/hold.txt" 2>&1 &
holder=$!
exec 3>"$work/hold"
tries=0
until grep -q '^holding' "$work/hold.txt" || [ "$tries" -ge 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
grep -q '^holding' "$work/hold.txt" || fail "the probe does not hold the modules: $(cat "$work/hold.txt")"
status=0
run "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "setup exited with $status while a program holds Tarn.ax"
exec 3>&-
wait "$holder" || fail "the holding probe failed: $(cat "$work/hold.txt")"
snapshot held
same_as reinstalled held "after the setup that met a module in use"

# The uninstaller copies itself away, starts the copy with _?= naming its
# folder and returns at once: the test does the same itself, so that it can
# wait for the copy (_?= must stand last and unquoted, hence cmd).
cp "$program_files64/Tarn/uninstall.exe" "$work/uninstall.exe"
status=0
run cmd /c "$(windows_path "$work/uninstall.exe") /S _?=$folder64" || status=$?
[ "$status" -eq 0 ] || fail "the uninstaller exited with $status"
snapshot after
same_as before after "after the uninstall"
expect_listed 0 "after the uninstall"

# The 64-bit transform's class key made read-only: its registration, the
# second, fails; setup unregisters every module (the transform's own
# unregistration deletes that key, which Wine allows), removes what it
# installed and exits with 2, leaving all as it was before the key was made.
run "$read_only_key" "CLSID\\$transform_class" || fail "the read-only key could not be made"
status=0
run "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "setup exited with $status where it cannot write a registry key"
snapshot denied
same_as after denied "after the setup that could not write a registry key"

if [ "$failures" -ne 0 ]; then
  echo "== setup: $failures check(s) failed"
  exit 1
fi
echo "PASS"
