#!/bin/sh
# validate_plugins.sh CHECK ARGS...: the plugins as Debian's LV2 and LADSPA
# tools read them.
#   turtle BUNDLE                   the bundle's Turtle passes the LV2 schemas
#   lv2info BUNDLE URI SYMBOL...    lilv finds the plugin with exactly these
#                                   audio ports after boost and limited, and
#                                   the control ports' ranges
#   ladspa LIBRARY LABEL NAME...    analyseplugin shows the plugin, its
#                                   controls' ranges and these audio ports
set -eu

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# has TEXT PATTERN: the text holds the fixed string.
has() {
  printf '%s\n' "$1" | grep -qF -- "$2" || fail "missing \"$2\""
}

check=$1
shift
case $check in
turtle)
  out=$(lv2_validate "$1/manifest.ttl" "$1/tarn.ttl" 2>&1) || fail "lv2_validate: $out"
  printf '%s\n' "$out"
  has "$out" "Found 0 errors"
  ;;
lv2info)
  bundle=$1
  uri=$2
  shift 2
  out=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri" 2>&1) || fail "lv2info: $out"
  printf '%s\n' "$out"
  has "$out" "Bundle:            file://$bundle/"
  has "$(LV2_PATH=$(dirname "$bundle") lv2ls)" "$uri"
  # The controls, each with its range and default.
  has "$out" "$(printf 'Symbol:      boost\n\t\tName:        Boost\n\t\tMinimum:     0.000000\n\t\tMaximum:     4.000000\n\t\tDefault:     1.000000')"
  has "$out" "$(printf 'Symbol:      limited\n\t\tName:        Limited\n\t\tMinimum:     0.000000\n\t\tMaximum:     1.000000')"
  index=2
  for symbol in "$@"; do
    has "$out" "$(printf 'Port %s:' "$index")"
    has "$out" "Symbol:      $symbol"
    index=$((index + 1))
  done
  if printf '%s\n' "$out" | grep -q "Port $index:"; then fail "a port past $((index - 1))"; fi
  ;;
ladspa)
  library=$1
  label=$2
  shift 2
  out=$(analyseplugin "$library" "$label" 2>&1) || fail "analyseplugin: $out"
  printf '%s\n' "$out"
  has "$out" "Plugin Label: \"$label\""
  has "$out" "Environment: Normal or Hard Real-Time"
  has "$out" "\"Boost\" input, control, 0 to 4, default 1"
  has "$out" "\"Limited\" output, control, 0 to 1"
  for name in "$@"; do has "$out" "\"$name\""; done
  ports=$(printf '%s\n' "$out" | grep -c '" \(input\|output\), ' || true)
  [ "$ports" -eq $(($# + 2)) ] || fail "$ports ports, not $(($# + 2))"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
