#!/bin/sh
# host_prefix.sh start SHARED PRIVATE MODULE... | stop PRIVATE
# The host creates the filter and the transform through COM, so its tests
# need Tarn.ax and TarnMF.dll registered: they get a copy of the build's ready
# prefix, as the registration tests do, with each MODULE registered in it.
# The build's shared prefix stays unregistered.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
private="$here/../module/private_prefix.sh"
case "$1" in
start)
  "$private" start "$2" "$3"
  prefix=$3
  shift 3
  for module in "$@"; do
    "$here/../../scripts/wine-register.sh" "$prefix" "$module"
  done
  ;;
stop)
  "$private" stop "$2"
  ;;
*)
  echo "usage: host_prefix.sh start SHARED PRIVATE MODULE... | stop PRIVATE" >&2
  exit 2
  ;;
esac
