#!/bin/bash
# man_help_test.sh TARN MANPAGE: the manual page, as man renders it, names
# every option that `tarn --help` names and no other, and has the sections a
# reader looks for.
set -euo pipefail
tarn=$1
page=$2

# Every option word: a dash or two, a letter, then letters and dashes.
options() { grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | sed -E 's/^[^-]+//' | sort -u; }

help=$("$tarn" --help)
rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -b)
[ -n "$rendered" ] || { echo "man renders nothing of $page"; exit 1; }

status=0
if ! diff <(options <<<"$help") <(options <<<"$rendered"); then
  echo "options differ between --help (<) and the manual page (>)"
  status=1
fi
for section in NAME SYNOPSIS DESCRIPTION EXAMPLES OPTIONS "EXIT STATUS"; do
  grep -qx "$section" <<<"$rendered" || { echo "no section $section"; status=1; }
done
grep -q '^ *tarn - ' <<<"$rendered" || { echo "no name line"; status=1; }
# Each option of the help's list is an entry of its own.
for option in --boost --gain-db --target-lufs --channels --output-dir --json --quiet --plot --type --no-clobber \
  --block-ms --block-bytes --blocks --help; do
  grep -qE "^ {7}(-., )?$option( |,|\$)" <<<"$rendered" || { echo "no entry for $option"; status=1; }
done
[ $status -eq 0 ] && echo "the manual page names the $(options <<<"$help" | wc -l) option words of --help"
exit $status
