#!/bin/bash
# deb_test.sh [BUILD]: builds tarn_VERSION_ARCH.deb from the native build
# (BUILD, build/native by default), holds it to lintian (no error), installs
# it with apt-get as a user would and checks what it put in place: tarn on
# the PATH boosting as the build's does, its manual page, the plugins as
# Debian's hosts find them, the bash completion; then removes it with
# --purge and checks that none of its files is left. A machine that already
# has tarn, from this package or any other way, is left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

echo "== the package"
(cd "$root" && cpack --preset native >/dev/null)
version=$("$build/tools/tarn/tarn" --version | cut -d' ' -f2)
deb=$build/tarn_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
echo "$deb"
dpkg-deb --field "$deb" Package Version Section Priority Depends

echo "== lintian"
report=$(lintian --pedantic "$deb" 2>/dev/null || true)
[ -z "$report" ] || echo "$report"
if grep -q '^E: ' <<<"$report"; then
  echo "lintian reports errors"
  exit 1
fi

# Paths of the package's files (not its folders), as it will install them.
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|')
if dpkg-query -W -f='${Status}' tarn 2>/dev/null | grep -q "install ok installed"; then
  echo "== tarn is installed already: not installing over it"
  exit 0
fi
for path in $files; do
  if [ -e "$path" ]; then
    echo "== $path exists already: not installing over it"
    exit 0
  fi
done

work=$(mktemp -d)
installed=0
cleanup()
{
  [ $installed -eq 0 ] || $sudo apt-get remove --purge -y -q tarn >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() { echo "FAIL: $*"; status=1; }

echo "== apt-get install"
installed=1
$sudo apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
listed=$(dpkg -L tarn)

echo "== tarn from the PATH"
[ "$(PATH=/usr/bin:/bin command -v tarn)" = /usr/bin/tarn ] || fail "tarn is not /usr/bin/tarn on the PATH"
[ "$(PATH=/usr/bin:/bin tarn --version)" = "tarn $version" ] || fail "tarn --version"
"$build/tools/clip/tarn_clip" "$work/clip.wav" --seconds 3 >/dev/null
PATH=/usr/bin:/bin tarn boost "$work/clip.wav" "$work/installed.wav" --boost 2.5 --quiet
"$build/tools/tarn/tarn" boost "$work/clip.wav" "$work/built.wav" --boost 2.5 --quiet
cmp "$work/installed.wav" "$work/built.wav" || fail "the installed tarn boosts otherwise than the build's"

echo "== man tarn"
page=$(MANPAGER=cat MANWIDTH=80 man tarn 2>/dev/null | col -b || true)
for word in "EXIT STATUS" --boost --target-lufs --output-dir --blocks; do
  grep -q -- "$word" <<<"$page" || fail "man tarn lacks $word"
done

echo "== the plugins as hosts find them"
uris=$(env -u LV2_PATH lv2ls)
for variant in mono stereo 51; do
  grep -qx "http://tarn.invalid/plugins/boost#$variant" <<<"$uris" || fail "lv2ls does not list #$variant"
done
ladspa=$(analyseplugin /usr/lib/ladspa/tarn_ladspa.so)
for label in tarn_mono tarn_stereo tarn_51; do
  grep -q "Plugin Label: \"$label\"" <<<"$ladspa" || fail "analyseplugin does not show $label"
done

echo "== the bash completion"
offered=$(bash --norc --noprofile -c 'source /usr/share/bash-completion/completions/tarn
  COMP_WORDS=(tarn boost in.wav out.wav --no-c); COMP_CWORD=4; _tarn; echo "${COMPREPLY[*]}"')
[ "$offered" = --no-clobber ] || fail "completing --no-c offered '$offered'"

echo "== apt-get remove --purge"
$sudo apt-get remove --purge -y -q tarn >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
installed=0
! dpkg-query -W -f='${Status}' tarn 2>/dev/null | grep -qE ' (installed|config-files)$' || fail "tarn is still known to dpkg"
for path in $listed; do
  [ -e "$path" ] || continue
  # A folder may stay where another package keeps files.
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  fail "$path is left behind"
done

[ $status -eq 0 ] && echo "== the package installs, works and leaves nothing behind"
exit $status
