#!/usr/bin/env bash
# In a real window under Xvfb: a file given on the command line is loaded, START is clicked,
# and a SIGTERM in the middle of the run ends the program the orderly way: exit code 0, the
# source unchanged, no temporary file left, no copy under the final name.
# Usage: xvfb_signal_run.sh /path/to/volumarizer
set -u
exe="${1:?usage: xvfb_signal_run.sh /path/to/volumarizer}"
fail() { echo "xvfb_signal_run: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool import convert python3
prog_kill_signal=KILL
xvfb_frame

# Two minutes of stereo: long enough to be in the middle of the run a few seconds after START.
python3 - "$work/take.wav" <<'PY'
import math, struct, sys
rate, ch = 44100, 2
second = bytearray()
for i in range(rate):
    v = int(9000 * math.sin(2 * math.pi * 440 * i / rate))
    second += struct.pack('<hh', v, v)
data = bytes(second) * 120
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
sum=$(sha256sum <"$work/take.wav")

start_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" "$exe" "$work/take.wav" </dev/null >"$work/program.log" 2>&1 &
  prog_pid=$!
}
await_window start_program "$work/program.log" 30
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$((WIDTH / 800))
prog_log="$work/program.log"
# The source is read: its envelope shows in the strip under the hint line (the strip is
# one colour before).
envelope_shown() { [ "$(region_colours 9 400 783 56)" -ge 2 ]; }
wait_for 60 "the source's envelope" envelope_shown
# START, held long enough for the idle loop to see it; then wait for the temporary file.
xdotool mousemove $((X + 760 * scale)) $((Y + 83 * scale)) mousedown 1 sleep 0.3 mouseup 1
xdotool mousemove $((X + 300 * scale)) $((Y + 300 * scale))
run_started() { ls "$work"/take---copy.WAV*.buf >/dev/null 2>&1; }
wait_until 20 run_started || fail "the run did not start: $(cat "$work/program.log")"
kill -TERM "$prog_pid"
program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_until 30 program_ended || fail "still running 30 s after SIGTERM"
wait "$prog_pid"; code=$?; prog_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM: $(cat "$work/program.log")"
[ "$(sha256sum <"$work/take.wav")" = "$sum" ] || fail "the source changed"
ls "$work"/*.buf >/dev/null 2>&1 && fail "a temporary file stayed: $(ls "$work")"
[ -e "$work/take---copy.WAV" ] && fail "a copy appeared although the run was ended"
echo "xvfb_signal_run: SIGTERM mid-run ended the program cleanly"
