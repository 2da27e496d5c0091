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
# stop_pulse: ends the server and the reader. The other functions below record and compare.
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

# pulse_mark: prints how many bytes the sink has recorded so far (where a recording starts).
pulse_mark() {
  stat -c %s "$pulse_played"
}

# pulse_since MARK OUT: what the sink played since MARK into OUT, once what the pipe still holds
# has arrived.
pulse_since() {
  sleep 0.3
  tail -c +$(($1 + 1)) "$pulse_played" >"$2"
}

# wav_format WAV: prints the sample rate and the channels of a 16-bit PCM WAV file as
# `vorn decode --wav` writes it ("44100 2").
wav_format() {
  echo "$(od -An -tu4 -j24 -N4 "$1" | tr -d ' ') $(od -An -tu2 -j22 -N2 "$1" | tr -d ' ')"
}

# compare_played PLAYED WAV: prints what is wrong when the 16-bit samples PLAYED are not exactly
# those of WAV (as `vorn decode --wav` writes it) with nothing but silence before and after them;
# prints nothing when they are.
compare_played() {
  local played=$1 wav=$2
  first_loud() {  # FILE SKIP: offset of the first nonzero byte after SKIP bytes, counted from SKIP
    tail -c +$(($2 + 1)) "$1" | od -An -v -tu1 -w1 | grep -n -m1 -v '^ *0$' | cut -d: -f1
  }
  if [ "$(tail -c +37 "$wav" | head -c 4)" != data ]; then
    echo "unexpected WAV header in $wav"
    return
  fi
  if [ ! -s "$played" ]; then
    echo "the device played nothing"
    return
  fi
  local expected_size e p size start compared
  expected_size=$(($(stat -c %s "$wav") - 44))
  e=$(first_loud "$wav" 44)
  p=$(first_loud "$played" 0)
  size=$(stat -c %s "$played")
  start=$((${p:-0} - e))
  compared=$((size - start < expected_size ? size - start : expected_size))
  if [ -z "$p" ] || [ "$start" -lt 0 ] || [ "$compared" -lt "$expected_size" ]; then
    echo "played $size bytes with the sound from byte $start, expected $expected_size bytes of sound"
  elif ! cmp -s -n "$compared" -i "$start:44" "$played" "$wav"; then
    echo "the played sound differs from the decoded track at byte" \
      "$(cmp -n "$compared" -i "$start:44" "$played" "$wav" | sed -n 's/.*byte \([0-9]*\).*/\1/p')"
  elif [ "$(tail -c +$((start + compared + 1)) "$played" | tr -d '\0' | wc -c)" != 0 ]; then
    echo "sound after the end of the track"
  fi
}
