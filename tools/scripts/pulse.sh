# Sourced by the tests that play sound on a real-time device and record what it played.
#
# start_pulse DIR RATE CHANNELS: starts a PulseAudio server of the caller's own in DIR (its socket,
# state and log live there; no configuration file is read, and it never exits on its own) with
# one sink of 16-bit samples at RATE Hz and CHANNELS channels. The sink keeps the system clock's
# pace and writes every sample it plays, once and for good, into a pipe that a reader copies to
# DIR/played.raw; it plays silence while nothing else plays. (A recording of a sink's monitor can
# lose or repeat stretches when the sink rewinds.) Exports PULSE_SERVER, so programs started
# afterwards play to it (SDL with SDL_AUDIODRIVER=pulseaudio, Wine by itself), and
# PULSE_LATENCY_MSEC=100: with the clients' own shortest buffers a player that is late for a moment
# on a busy machine leaves the sink playing silence. Adds lsan-system.supp to LSAN_OPTIONS (the
# client library keeps memory to the end). Sets pulse_played (the recording). Returns 1,
# with the reason on standard error, when no server comes up or its sink plays nothing.
#
# stop_pulse: ends the server and the reader.
start_pulse() {
  local dir=$1 rate=$2 channels=$3
  command -v pulseaudio >/dev/null || {
    echo "pulseaudio is not installed (Debian: pulseaudio)" >&2
    return 1
  }
  mkdir -p -m 700 "$dir/run" "$dir/home" || return 1
  pulse_dir=$dir
  XDG_RUNTIME_DIR=$dir/run HOME=$dir/home pulseaudio --daemonize=yes -n --exit-idle-time=-1 \
    --use-pid-file=yes --disable-shm=yes --log-target="file:$dir/pulse.log" \
    -L "module-native-protocol-unix socket=$dir/socket auth-anonymous=1" \
    -L "module-pipe-sink sink_name=vorn_played file=$dir/played.fifo format=s16le rate=$rate channels=$channels use_system_clock_for_timing=yes" ||
    {
      echo "the PulseAudio server did not start: $(tail -3 "$dir/pulse.log" 2>/dev/null)" >&2
      return 1
    }
  pulse_played=$dir/played.raw
  cat "$dir/played.fifo" >"$pulse_played" 2>/dev/null &
  echo $! >"$dir/reader.pid"
  export PULSE_SERVER=unix:$dir/socket PULSE_LATENCY_MSEC=100
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan-system.supp"
  for _ in $(seq 100); do
    [ -s "$pulse_played" ] && return 0
    sleep 0.05
  done
  echo "the PulseAudio sink plays nothing" >&2
  return 1
}

stop_pulse() {
  [ -n "${pulse_dir:-}" ] || return 0
  XDG_RUNTIME_DIR=$pulse_dir/run pulseaudio --kill 2>/dev/null
  kill "$(cat "$pulse_dir/reader.pid" 2>/dev/null)" 2>/dev/null
  pulse_dir=""
  return 0
}
