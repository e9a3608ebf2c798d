#!/usr/bin/env bash
# Input as a person gives it, in a real X window (Xvfb) driven by xdotool:
# - clicks held 0, 30, 60 and 90 ms act exactly once each: ten clicks on the IN GAIN knob
#   and ten on the HIGH gate per hold time, read back from a saved user setup slot;
# - "abcdefghij" typed at 60 ms a key into the slot naming dialog becomes the slot's name;
# - EXIT clicked with each hold time ends the program (ten starts);
# - after the external player (a stand-in that takes the keyboard focus) has ended, the
#   held 0 key over the equalizer still works (the saved slot shows every band at 0 dB);
# - the window's close button while the file chooser is open ends the program.
# Results are read from the files the program writes and from its exit code; the waits
# are generous so that a loaded machine does not fail the test.
# Usage: xvfb_input.sh /path/to/volumarizer
set -u

exe="${1:?usage: xvfb_input.sh /path/to/volumarizer}"
start_timeout=60     # seconds until the window must exist
ready_wait=4         # seconds for the start-up drawing (input is remembered anyway)
file_timeout=30      # seconds until a saved slot must be in the file
exit_timeout=30      # seconds from EXIT or the close request to the end of the program
click_gap=0.25       # seconds between two clicks

fail() { echo "xvfb_input: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"

[ -x "$exe" ] || fail "no program at $exe"
need_tools "xvfb xdotool imagemagick python3 zenity" Xvfb xdotool import python3 zenity

# -noreset: the server must not restart between two runs of the program.
xvfb_frame -screen 0 1024x768x24 -noreset

# The program runs from a folder of its own, so that its user setups file lies there.
mkdir -p "$work/prog" "$work/bin" "$work/temp"
cp "$exe" "$work/prog/volumarizer"
setups="$work/prog/VOLUMARIZER-SETUP-308"

# A stand-in for the desktop media player: maps a window, takes the keyboard focus the way
# a player may (nobody has it once the player is gone), notes that it ran, ends.
cat >"$work/bin/mpv" <<'PY'
#!/usr/bin/env python3
import ctypes, os, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + \
    [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
for name in ("XMapRaised", "XDestroyWindow"):
    getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
w = x11.XCreateSimpleWindow(d, x11.XDefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0)
x11.XMapRaised(d, w)
x11.XSync(d, 0)
time.sleep(0.5)
x11.XSetInputFocus(d, w, 0, 0)          # RevertToNone: nobody has it after the player
x11.XSync(d, 0)
time.sleep(1.0)
x11.XDestroyWindow(d, w)
x11.XSync(d, 0)
x11.XCloseDisplay(d)
open(os.environ["PLAYER_MARK"], "a").write("ended\n")
PY
chmod +x "$work/bin/mpv"

# A source of 3 s, 16-bit stereo at 44.1 kHz.
python3 - "$work/temp/source.wav" <<'PY' || fail "cannot write the source file"
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", int(8000 * math.sin(i / 20)), int(8000 * math.sin(i / 31)))
                           for i in range(3 * 44100)))
PY

# A stand-in for the file chooser that answers with the source (used where a source is
# to be loaded; elsewhere the real chooser runs).
mkdir -p "$work/chooser"
printf '#!/bin/sh\necho "%s"\n' "$work/temp/source.wav" >"$work/chooser/zenity"
chmod +x "$work/chooser/zenity"

window=""
launch_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work/temp" \
    PATH="${extra_path:+$extra_path:}$work/bin:$PATH" PLAYER_MARK="$work/player.mark" \
    "$work/prog/volumarizer" </dev/null >>"$work/program.log" 2>&1 &
  prog_pid=$!
}
start_program() {  # [extra folder for PATH]
  extra_path="${1:-}"
  await_window launch_program "$work/program.log" "$start_timeout"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq 800 ] || fail "window is $WIDTH pixels wide, not 800 (scale 1 expected)"
  sleep "${ready:-$ready_wait}"
}

# Waits for the program to end and sets code to its exit code; fails after the timeout.
code=""
wait_end() {  # what should have ended it
  for _ in $(seq 1 $((exit_timeout * 10))); do
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$prog_pid" 2>/dev/null && fail "$1 did not end the program within $exit_timeout s"
  wait "$prog_pid"
  code=$?
  prog_pid=""
  [ "$code" -eq 0 ] || fail "exit code $code after $1: $(tail -n 5 "$work/program.log")"
}

point() { xdotool mousemove --window "$window" "$1" "$2"; }

click() {  # button x y hold_ms
  point "$2" "$3"
  sleep 0.05
  if [ "$4" -eq 0 ]; then
    xdotool click "$1"
  else
    xdotool mousedown "$1" sleep "$(awk -v ms="$4" 'BEGIN { printf "%.3f", ms / 1000 }')" mouseup "$1"
  fi
  sleep "$click_gap"
}

# A digest of the hint line as the window shows it.
hint_digest() {
  timeout 20 import -silent -window "$window" -crop 776x40+12+352 +repage ppm:- 2>/dev/null | md5sum
}

# Right click on a user slot, then types the name once the naming dialog shows, then
# Enter; waits until the slot is in the file.
save_slot() {  # slot x y name key_delay_ms
  local before now
  point "$2" "$3"
  sleep 0.6
  before="$(hint_digest)"
  for _ in $(seq 1 20); do   # the hover hint of the slot has settled
    sleep 0.3
    now="$(hint_digest)"
    [ "$now" = "$before" ] && break
    before="$now"
  done
  xdotool click 3
  for _ in $(seq 1 $((file_timeout * 5))); do
    sleep 0.2
    [ "$(hint_digest)" != "$before" ] && break
  done
  sleep 0.5
  xdotool type --delay "$5" "$4"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 1 $((file_timeout * 5))); do
    [ "$(slot_field "$1" name)" = "$4" ] && return 0
    sleep 0.2
  done
  fail "slot $1 not saved as '$4' (name in the file: '$(slot_field "$1" name)')"
}

# One field of a saved slot: name, gain_db (IN GAIN in dB), gate_high, eq (12 bytes).
slot_field() {
  python3 - "$setups" "$1" "$2" <<'PY'
import math, struct, sys
path, slot, field = sys.argv[1], int(sys.argv[2]), sys.argv[3]
try:
    data = open(path, "rb").read()
except OSError:
    sys.exit(0)
r = data[120 * slot + 130: 120 * slot + 250]
if len(r) < 120 or r[30:31] != b"3":
    sys.exit(0)
if field == "name":
    print(r[0:30].decode("latin-1").rstrip())
elif field == "gain_db":
    print("%.2f" % (20 * math.log10(struct.unpack("<f", r[31:35])[0])))
elif field == "gate_high":
    print(r[90])
elif field == "eq":
    print(" ".join(str(b) for b in r[92:104]))
PY
}

# ---- clicks on a knob and a gate, and typing in the naming dialog ---------------------
start_program
slot=1
for hold in 0 30 60 90; do
  click 1 600 283 0                         # VOC_soft: IN GAIN 4 dB, gates off
  for _ in $(seq 1 10); do click 3 47 180 "$hold"; done     # IN GAIN, right: +1 dB
  for _ in $(seq 1 10); do click 3 415 196 "$hold"; done    # HIGH gate, right: +1 (mod 7)
  if [ "$slot" -eq 1 ]; then
    save_slot 1 666 284 abcdefghij 60
  else
    save_slot "$slot" 666 $((284 + 16 * (slot - 1))) "hold$hold" 60
  fi
  gain="$(slot_field "$slot" gain_db)"
  gate="$(slot_field "$slot" gate_high)"
  [ "$gain" = "14.00" ] || fail "10 clicks held $hold ms on IN GAIN: $gain dB instead of 14 (4 + 10 steps)"
  [ "$gate" = "3" ] || fail "10 clicks held $hold ms on the HIGH gate: preset $gate instead of 3"
  echo "xvfb_input: clicks held $hold ms: 10 of 10 on the knob and on the gate"
  slot=$((slot + 1))
done
echo "xvfb_input: 'abcdefghij' typed at 60 ms a key saved as '$(slot_field 1 name)'"

# ---- EXIT ---------------------------------------------------------------------------
xdotool mousemove --window "$window" 763 12 click 1
wait_end "EXIT"
for run in $(seq 1 10); do
  hold=$(( (run % 4) * 30 ))
  ready=1 start_program
  click 1 763 12 "$hold"
  wait_end "EXIT clicked with a hold of $hold ms (start $run)"
done
echo "xvfb_input: EXIT held 0, 30, 60 and 90 ms ended the program 10 of 10 times"

# ---- the held 0 key after the external player --------------------------------------
start_program "$work/chooser"
point 300 120
xdotool key o                                  # the stand-in chooser answers the source
sleep 5                                        # the envelope reading and its notice
for _ in 1 2 3; do click 1 20 240 0; done      # band 1 up to +1.5 dB
save_slot 5 683 284 before 60
[ "$(slot_field 5 eq | cut -d' ' -f1)" = "43" ] || fail "the equalizer clicks did not take: $(slot_field 5 eq)"
point 400 430
sleep 0.5
xdotool key w
for _ in $(seq 1 $((file_timeout * 5))); do
  [ -s "$work/player.mark" ] && break
  sleep 0.2
done
[ -s "$work/player.mark" ] || fail "the external player did not run: $(cat "$work/program.log")"
sleep 1.5
point 60 240
sleep 0.3
xdotool keydown 0 sleep 1.5 keyup 0
sleep 0.5
save_slot 6 683 300 after 60
eq="$(slot_field 6 eq)"
[ "$eq" = "40 40 40 40 40 40 40 40 40 40 40 40" ] ||
  fail "after the external player the held 0 key did not reset the equalizer: $eq"
echo "xvfb_input: the held 0 key works after the external player"
xdotool mousemove --window "$window" 763 12 click 1
wait_end "EXIT"

# ---- the close button while the file chooser is open -------------------------------
start_program
point 300 120
xdotool key o
chooser=""
for _ in $(seq 1 $((start_timeout * 5))); do
  chooser="$(xdotool search --name "WAV und MP3" 2>/dev/null | head -n 1)"
  [ -n "$chooser" ] && break
  sleep 0.2
done
[ -n "$chooser" ] || fail "the file chooser did not open"
sleep 0.5
send_close_request "$window" || fail "could not send the close request"
wait_end "the close button while the file chooser is open"
sleep 1
[ -z "$(xdotool search --name "WAV und MP3" 2>/dev/null)" ] || fail "the file chooser is still open"
echo "xvfb_input: the close button ends the program while the file chooser is open"
echo "xvfb_input: all checks passed"
