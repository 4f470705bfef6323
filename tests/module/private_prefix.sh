#!/bin/sh
# private_prefix.sh start SHARED PRIVATE | stop PRIVATE
# Registration tests write to the registry and take system classes away for a
# while: they get a copy of the build's ready Wine prefix, with a server of
# its own, so that no other test sees their registry. `stop` ends that server
# and removes the copy.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../../scripts"
case "$1" in
start)
  [ -f "$2/.tarn-ready" ] || { echo "private_prefix: $2 is not a ready prefix" >&2; exit 1; }
  "$scripts/wine-stop.sh" "$3"
  rm -rf "$3"
  cp -a "$2" "$3"
  "$scripts/wine-start.sh" "$3"
  ;;
stop)
  "$scripts/wine-stop.sh" "$2"
  rm -rf "$2"
  ;;
*)
  echo "usage: private_prefix.sh start SHARED PRIVATE | stop PRIVATE" >&2
  exit 2
  ;;
esac
