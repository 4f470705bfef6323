#!/usr/bin/env bash
# pipewire_run.sh DIR TYPE PLUGIN LABEL CHANNELS POSITIONS BOOST IN OUT
# pipewire_run.sh DIR drop-in FILE - CHANNELS POSITIONS - IN OUT
#
# Plays IN through a PipeWire filter chain of one plugin and records what
# comes out of it into OUT, in a PipeWire of its own: its daemon and the
# filter chain started with configurations written into DIR, its runtime
# folder DIR/run, a dummy driver for its clock and no session manager, so the
# nodes' ports are set with pw-cli and linked with pw-link here. TYPE is lv2
# (PLUGIN its URI, LABEL unused) or ladspa (PLUGIN the library, LABEL the
# plugin's label), or drop-in: FILE is a user's drop-in of the daemon's
# that loads the filter chain, its sink "tarn_boost", inside the daemon
# itself; POSITIONS the channels' names, such as "FL FR". Every
# process started is ended by its pid, whatever happens.
set -eu
dir=$1 type=$2 plugin=$3 label=$4 channels=$5 positions=$6 boost=$7 in=$8 out=$9
rate=48000
export XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run PIPEWIRE_REMOTE=pipewire-0
mkdir -p "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat >"$dir/daemon.conf" <<CONF
context.properties = { core.daemon = true core.name = pipewire-0 support.dbus = false default.clock.rate = $rate }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = test-driver priority.driver = 20000 } }
]
CONF

chain_in=test_chain_in chain_out=test_chain_out
if [ "$type" = drop-in ]; then
  # The daemon reads its drop-ins from daemon.conf.d beside its configuration.
  mkdir -p "$dir/daemon.conf.d"
  cp "$plugin" "$dir/daemon.conf.d/"
  chain_in=tarn_boost chain_out=tarn_boost.output
elif [ "$type" = lv2 ]; then
  node="type = lv2 name = boost plugin = \"$plugin\" control = { boost = $boost }"
else
  node="type = ladspa name = boost plugin = \"$plugin\" label = $label control = { \"Boost\" = $boost }"
fi
if [ "$type" != drop-in ]; then
cat >"$dir/chain.conf" <<CONF
context.properties = { support.dbus = false }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Tarn boost"
            filter.graph = { nodes = [ { $node } ] }
            audio.channels = $channels
            audio.position = [ $positions ]
            capture.props = { node.name = test_chain_in media.class = Audio/Sink }
            playback.props = { node.name = test_chain_out }
        }
    }
]
CONF
fi

# Waits until pw-link lists the port $2 ("-i" or "-o" in $1).
await_port() {
  for _ in $(seq 100); do
    timeout 5 pw-link "$1" | grep -qx "$2" && return 0
    sleep 0.05
  done
  echo "pipewire_run: no port $2" >&2
  return 1
}

# Sets node $1's ports to one planar float port per channel, direction $2.
dsp_ports() {
  local id position list=""
  for position in $positions; do list="$list${list:+, }\"$position\""; done
  id=$(timeout 5 pw-cli ls Node | awk -v name="\"$1\"" '$1 == "id" { id = $2 } $1 == "node.name" && $3 == name { sub(",", "", id); print id }')
  [ -n "$id" ] || { echo "pipewire_run: no node $1" >&2; return 1; }
  timeout 5 pw-cli set-param "$id" PortConfig "{ \"direction\": \"$2\", \"mode\": \"dsp\", \"format\": {
    \"mediaType\": \"audio\", \"mediaSubtype\": \"raw\", \"format\": \"F32P\", \"rate\": $rate,
    \"channels\": $channels, \"position\": [ $list ] } }" >/dev/null
}

# Waits until node $1 is listed.
await_node() {
  for _ in $(seq 100); do
    timeout 5 pw-cli ls Node | grep -q "node.name = \"$1\"" && return 0
    sleep 0.05
  done
  echo "pipewire_run: no node $1" >&2
  return 1
}

link_all() {  # from-node from-prefix to-node to-prefix
  local position
  for position in $positions; do timeout 5 pw-link "$1:$2_$position" "$3:$4_$position"; done
}

PIPEWIRE_CONFIG_DIR=$dir pipewire -c daemon.conf >"$dir/daemon.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
: >"$dir/chain.log"
if [ "$type" != drop-in ]; then
  pipewire -c "$dir/chain.conf" >"$dir/chain.log" 2>&1 &
  pids+=($!)
fi
await_node $chain_in && await_node $chain_out ||
  { cat "$dir/daemon.log" "$dir/chain.log" >&2; exit 1; }
dsp_ports $chain_in Input
dsp_ports $chain_out Output
first=${positions%% *}

# Starts the client "$@" as node $1, its pid in $client, once its ports are
# set up as $2 (Input or Output) and listed ($3: pw-link's -i or -o, $4 the
# ports' prefix).
start_client() {
  local node=$1 direction=$2 list=$3 prefix=$4
  shift 4
  "$@" >"$dir/$node.log" 2>&1 &
  client=$!
  pids+=("$client")
  await_node "$node"
  dsp_ports "$node" "$direction"
  await_port "$list" "$node:${prefix}_$first"
}

start_client test_record Input -i input \
  pw-record -P '{ node.name = test_record }' --format f32 --rate $rate --channels "$channels" "$out"
record=$client
link_all $chain_out output test_record input
start_client test_play Output -o output pw-play -P '{ node.name = test_play }' "$in"
play=$client
link_all test_play output $chain_in playback
wait "$play" || { cat "$dir/test_play.log" >&2; exit 1; }
# What is still in the chain's and the recorder's buffers.
sleep 0.3
kill -INT "$record"
wait "$record" || true
