# The frame of the input tests in a real X window (Xvfb, xdotool). Source it after setting
# name (the test's name in its messages) and exe (the program):
#   . "$(dirname "${BASH_SOURCE[0]}")/lib/input.sh"
# It starts a server, copies the program into a folder of its own (its user setups file
# lies there), makes stand-ins for the media player and the file chooser and a source,
# and gives the steps the tests are made of: start_program, place, click, click_and_see,
# save_slot, slot_field, wait_end, knob_and_gate_clicks.
# Between two inputs a test waits for the window to show the effect of the first (a
# knob's value, the hover hint, the naming dialog, the player's mark), never for a fixed
# time, with deadlines generous enough for a loaded machine.

fail() { echo "$name: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

start_timeout=60     # seconds until the window must exist and show the panel
show_timeout=30      # seconds until a click or key shows its effect
file_timeout=30      # seconds until a saved slot must be in the file
exit_timeout=30      # seconds from EXIT or the close request to the end of the program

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
prog_log="$work/program.log"
panel_colour="#999961"   # palette entry 212, the panel's background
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
  wait_for "$start_timeout" "the panel" panel_shown
  [ -n "$in_gain_4db" ] || remember_start_up_look
}
panel_shown() { [ "$(pixel_at 3 200)" = "$panel_colour" ]; }

# Waits for the program to end and sets code to its exit code; fails after the timeout.
code=""
program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_end() {  # what should have ended it
  wait_until "$exit_timeout" program_ended || fail "$1 did not end the program within $exit_timeout s"
  wait "$prog_pid"
  code=$?
  prog_pid=""
  [ "$code" -eq 0 ] || fail "exit code $code after $1: $(tail -n 5 "$work/program.log")"
}

click() {  # button x y hold_ms (at the pointer, which place has put at x y)
  if [ "$4" -eq 0 ]; then
    xdotool click "$1"
  else
    xdotool mousedown "$1" sleep "$(awk -v ms="$4" 'BEGIN { printf "%.3f", ms / 1000 }')" mouseup "$1"
  fi
}

# Where the window shows what the clicks change (program coordinates x y w h): the value
# window of IN GAIN, the HIGH gate's text, the equalizer's sliders; the hint line; the
# "[ENTER]" text of the slot naming dialog.
in_gain_area="32 192 32 8"
high_gate_area="392 192 48 8"
equalizer_area="8 219 121 42"
dialog_enter_area="520 376 240 8"

# A click that must change what an area shows; waits until it did (one click at a time,
# so that the test never runs ahead of the program). The area's look after the click is
# kept as the look before the next one at the same place.
seen_area="" seen_digest=""
click_and_see() {  # area what button x y hold_ms
  local area="$1" what="$2"
  [ "$seen_area" = "$area" ] || seen_digest="$(region_digest $area)"
  click "$3" "$4" "$5" "$6"
  wait_for "$show_timeout" "$what" changed "$area" "$seen_digest"
  seen_area="$area" seen_digest="$digest"
}

# The naming dialog's "[ENTER]" text shows where the hover hint showed BEFORE: it is
# printed after the dialog emptied the key buffer, so every key typed from then on counts.
dialog_open() {  # before
  changed "$dialog_enter_area" "$1" && [ "$(region_colours $dialog_enter_area)" -ge 2 ]
}

# Right click on a user slot once its hover hint shows, then types the name once the
# naming dialog shows, then Enter; waits until the slot is in the file.
save_slot() {  # slot x y name key_delay_ms
  local before
  place "$2" "$3"
  before="$(region_digest $dialog_enter_area)"
  xdotool click 3
  wait_for "$show_timeout" "the naming dialog of slot $1" dialog_open "$before"
  xdotool type --delay "$5" "$4"
  xdotool key Return
  wait_until "$file_timeout" slot_named "$1" "$4" ||
    fail "slot $1 not saved as '$4' (name in the file: '$(slot_field "$1" name)')"
}
slot_named() { [ "$(slot_field "$1" name)" = "$2" ]; }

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

# Start-up applies VOC_soft: IN GAIN 4 dB and the HIGH gate off, as the window shows them
# once two looks in a row agree (start_program sets them).
in_gain_4db="" high_gate_off=""
remember_start_up_look() {
  wait_for "$show_timeout" "IN GAIN at start-up" steady_digest "$in_gain_area"
  in_gain_4db="$digest"
  wait_for "$show_timeout" "the HIGH gate at start-up" steady_digest "$high_gate_area"
  high_gate_off="$digest"
}

# VOC_soft, then ten clicks held HOLD ms on the IN GAIN knob (right: +1 dB) and ten on the
# HIGH gate (right: +1, modulo 7), saved into user slot SLOT under NAME and read back.
knob_and_gate_clicks() {  # hold slot name
  local hold="$1" slot="$2" n gain gate
  place 600 283
  click 1 600 283 0                         # VOC_soft: IN GAIN 4 dB, gates off
  wait_for "$show_timeout" "IN GAIN at 4 dB after VOC_soft" shows "$in_gain_area" "$in_gain_4db"
  wait_for "$show_timeout" "the HIGH gate off after VOC_soft" shows "$high_gate_area" "$high_gate_off"
  place 47 180
  seen_area=""
  for n in $(seq 1 10); do
    click_and_see "$in_gain_area" "IN GAIN after click $n held $hold ms" 3 47 180 "$hold"
  done
  place 415 196
  seen_area=""
  for n in $(seq 1 10); do
    click_and_see "$high_gate_area" "the HIGH gate after click $n held $hold ms" 3 415 196 "$hold"
  done
  save_slot "$slot" 666 $((284 + 16 * (slot - 1))) "$3" 60
  gain="$(slot_field "$slot" gain_db)"
  gate="$(slot_field "$slot" gate_high)"
  [ "$gain" = "14.00" ] || fail "10 clicks held $hold ms on IN GAIN: $gain dB instead of 14 (4 + 10 steps)"
  [ "$gate" = "3" ] || fail "10 clicks held $hold ms on the HIGH gate: preset $gate instead of 3"
  echo "$name: clicks held $hold ms: 10 of 10 on the knob and on the gate"
}
