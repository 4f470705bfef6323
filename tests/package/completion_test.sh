#!/bin/bash
# completion_test.sh TARN COMPLETION: the bash completion loads, offers every
# option of `tarn --help`'s lists, the values of --type and --blocks, folders
# after -o and files elsewhere.
set -euo pipefail
tarn=$1
completion=$2

# shellcheck source=/dev/null
source "$completion"
complete -p tarn >/dev/null

# What completing the last word of the line offers, one per line, sorted.
offered()
{
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarn
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

status=0
expect()
{
  local want=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$want" ]; then
    echo "completing '$*': offered [$(tr '\n' ' ' <<<"$got")], expected [$(tr '\n' ' ' <<<"$want")]"
    status=1
  fi
}

# The options of the help's two lists: each line that starts with an option.
listed=$("$tarn" --help | grep -E '^  -' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
options=$(offered tarn boost in.wav out.wav -)
missing=$(comm -23 <(echo "$listed") <(echo "$options"))
[ -z "$missing" ] || { echo "not offered: $missing"; status=1; }

expect "boost" tarn b
expect $'--help\n--version' tarn --
expect "--no-clobber" tarn boost in.wav --no
expect $'flac' tarn boost a.wav b --type fl
expect $'aif\naifc\naiff' tarn boost a.wav b --type ai
expect $'flac' tarn boost a.wav b --type = fl
expect $'filter\nwine' tarn boost a.wav b --blocks ""
expect "" tarn boost a.wav b --boost 2

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir "$files/out" && touch "$files/song one.wav" "$files/level.png" "$files/level.txt"
expect "$files/song one.wav" tarn boost "$files/so"
expect "$files/out" tarn boost a.wav -o "$files/o"
expect "$files/level.png"$'\n'"$files/out" tarn boost a.wav b --plot "$files/"
[ $status -eq 0 ] && echo "the completion offers $(wc -l <<<"$listed") options, the types, the block rules and files"
exit $status
