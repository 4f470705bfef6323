#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine in PREFIX (an absolute path), quietly.
# The test run starts and ends the prefix's server with wine-start.sh and
# wine-stop.sh; without it Wine starts a server of its own. TARN_WINE names
# another loader than `wine` (wine-system.sh does).
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
exec "${TARN_WINE:-wine}" "$@"
