#!/bin/sh
# format.sh [--check]: formats every C++ file git tracks by the tree's
# .clang-format; with --check it changes nothing and fails, naming the
# lines, where a file differs from that style.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  # shellcheck disable=SC2086  # one word per file name; the tree has no spaces in them
  exec clang-format-14 --dry-run -Werror $files
fi
# shellcheck disable=SC2086
exec clang-format-14 -i $files
