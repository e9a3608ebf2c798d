#!/usr/bin/env bash
# The window taken away, in a real X server (Xvfb): destroyed (xdotool windowclose, as a
# window manager's "destroy" or xkill's kind of end does) under a run while lame encodes
# its MP3 result and under a zoom rehearsal, and the whole X server killed (a lost
# connection) under a run. Each time the program ends the orderly way, as the close button
# ends it: exit code 0, no temporary file beside the source, no rehearsal file in TEMP, no
# MP3 result of the abandoned run, the older copy and the source as they were.
# Usage: xvfb_window_lost.sh /path/to/volumarizer
set -u
exe="${1:?usage: xvfb_window_lost.sh /path/to/volumarizer}"
fail() { echo "xvfb_window_lost: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
need_tools "xvfb xdotool imagemagick python3 lame" Xvfb xdotool import python3 lame
prog_kill_signal=KILL
xvfb_frame

# Fifteen minutes of mono: lame takes a while over its MP3, and the stretch under the
# magnifier plays for half a minute.
python3 - "$work/take.wav" <<'PY'
import math, struct, sys
rate = 44100
second = b''.join(struct.pack('<h', int(9000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(rate))
data = second * 900
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
echo "an older copy" >"$work/take---copy.WAV"
sum=$(sha256sum <"$work/take.wav")
mkdir -p "$work/temp"

start_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work/temp" "$exe" "$work/take.wav" \
    </dev/null >"$work/program.log" 2>&1 &
  prog_pid=$!
}
prog_log="$work/program.log"
await() {   # WHAT SECONDS COMMAND...: waits until COMMAND succeeds while the program lives
  local what="$1" seconds="$2"; shift 2
  wait_for "$seconds" "$what" "$@"
}
buffer_there() { compgen -G "$work/take--?copy.*.buf" >/dev/null; }
encoding() { compgen -G "$work/take--3copy.MP3*.buf" >/dev/null; }
rehearsal_there() { compgen -G "$work/temp/000-VOLUMARIZER-Rehearsal*.WAV" >/dev/null; }

# The file loaded: the idle loop then animates the START caption (while the envelope is
# read it stands still).
loaded() {
  await_window start_program "$work/program.log" 60
  eval "$(xdotool getwindowgeometry --shell "$window")"
  scale=$((WIDTH / 800))
  start_caption() { import -silent -window "$window" -crop 56x22+736+74 +repage ppm:- 2>/dev/null | md5sum; }
  start_animates() {
    local a b c
    a="$(start_caption)"; sleep 0.15; b="$(start_caption)"; sleep 0.15; c="$(start_caption)"
    [ "$a" != "$b" ] && [ "$b" != "$c" ] && [ "$a" != "$c" ]
  }
  await "the file loaded" 60 start_animates
}
at() { xdotool mousemove $((X + $1 * scale)) $((Y + $2 * scale)); }

# A run with an MP3 result, to the point where lame encodes it.
encoding_run() {
  loaded
  # the output-format field to an MP3 bit rate: clicked until it shows another text than
  # "WAV" (read with the pointer away from it, where no hover changes its look)
  format_field() { import -silent -window "$window" -crop 33x14+747+309 +repage ppm:- 2>/dev/null | md5sum; }
  local wav_field
  place 300 300
  wav_field="$(format_field)"
  format_changed() { [ "$(format_field)" != "$wav_field" ]; }
  mp3_chosen() {
    at 760 315; xdotool mousedown 3 sleep 0.2 mouseup 3
    place 300 300
    wait_until 5 format_changed
  }
  await "an MP3 format chosen" 30 mp3_chosen
  place 760 83; xdotool mousedown 1 sleep 0.3 mouseup 1
  at 300 300
  await "lame encoding the result" 60 encoding
}

# A zoom rehearsal playing: the magnifier over the source's envelope, then Space.
rehearsing() {
  loaded
  place 400 430; at 402 431
  xdotool key space
  await "the rehearsal file in TEMP" 60 rehearsal_there
}

# What must hold after the program ended.
ended_cleanly() {   # HOW
  local code
  program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
  wait_until 30 program_ended || fail "$1: still running 30 s later"
  wait "$prog_pid"; code=$?; prog_pid=""
  [ "$code" -eq 0 ] || fail "$1: exit code $code ($(tail -n 3 "$work/program.log"))"
  buffer_there && fail "$1: a temporary file stayed beside the source: $(ls "$work")"
  [ -e "$work/take--3copy.MP3" ] && fail "$1: the abandoned run left an MP3 result"
  rehearsal_there && fail "$1: the rehearsal file stayed in TEMP"
  [ "$(cat "$work/take---copy.WAV")" = "an older copy" ] || fail "$1: the older copy changed"
  [ "$(sha256sum <"$work/take.wav")" = "$sum" ] || fail "$1: the source changed"
  echo "xvfb_window_lost: $1: the program ended the orderly way"
}

# 1. The window destroyed while lame encodes the run's result.
encoding_run
xdotool windowclose "$window" || fail "xdotool could not destroy the window"
ended_cleanly "the window destroyed under a run"

# 2. The window destroyed while a zoom rehearsal plays.
rehearsing
xdotool windowclose "$window" || fail "xdotool could not destroy the window"
ended_cleanly "the window destroyed under a rehearsal"

# 3. The X server killed under a run: the connection is lost.
encoding_run
kill -KILL "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=""
ended_cleanly "the display lost under a run"
