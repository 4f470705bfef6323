#!/bin/sh
# wine-register.sh PREFIX MODULE [/u]
# Registers (with /u: unregisters) the COM server MODULE in the Wine prefix
# PREFIX with the regsvr32 of the module's own bitness: the 64-bit one writes
# the 64-bit registry view, the one in syswow64 the 32-bit view, so a 32-bit
# and a 64-bit module can be registered side by side.
set -eu
[ $# -ge 2 ] || { echo "usage: wine-register.sh PREFIX MODULE [/u]" >&2; exit 2; }
prefix=$1
module=$2
shift 2
here=$(dirname "$0")

# 64 or 32, from the machine field of the module's PE header.
pe_bits() {
  header=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  case $(od -An -tx2 -j $((header + 4)) -N 2 "$1" | tr -d ' ') in
  8664) echo 64 ;;
  014c) echo 32 ;;
  *) return 1 ;;
  esac
}

bits=$(pe_bits "$module") || { echo "wine-register.sh: $module is not a 32-bit or 64-bit x86 module" >&2; exit 1; }
exec "$here/wine-system.sh" "$prefix" "$bits" regsvr32 /s "$@" "$module"
