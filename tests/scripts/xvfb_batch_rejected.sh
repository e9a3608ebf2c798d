#!/usr/bin/env bash
# In a real window under Xvfb, driven by xdotool: a batch of three files from the command
# line whose second file the load check refuses. F12 processes the first file, the second
# ends the batch with its message, and then: entry 1 is loaded and shown as "(Nr1/3)", no
# run starts without being asked, and a second F12 starts the batch from entry 1 again
# (never from the refused entry). The third file is never processed; nothing is left
# behind. Every wait is for what the window shows or the files say.
# Usage: xvfb_batch_rejected.sh /path/to/volumarizer
set -u
exe="${1:?usage: xvfb_batch_rejected.sh /path/to/volumarizer}"
fail() { echo "xvfb_batch_rejected: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool import python3
xvfb_frame

mkdir -p "$work/prog" "$work/audio"
cp "$exe" "$work/prog/volumarizer"
python3 - "$work/audio" <<'PY'
import math, struct, sys
folder = sys.argv[1]
def wav(name, tag):
    rate, ch = 44100, 2
    second = bytearray()
    for i in range(rate):
        v = int(9000 * math.sin(2 * math.pi * 440 * i / rate))
        second += struct.pack('<hh', v, v)
    data = bytes(second) * 6
    open(folder + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
        struct.pack('<IHHIIHH', 16, tag, ch, rate, rate * ch * 4 if tag == 3 else rate * ch * 2,
                    ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
wav('a.wav', 1)
wav('b.wav', 3)     # IEEE float: the load check refuses it
wav('c.wav', 1)
PY
a_copy="$work/audio/a---copy.WAV"

start_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" \
    "$work/prog/volumarizer" "$work/audio/a.wav" "$work/audio/b.wav" "$work/audio/c.wav" \
    </dev/null >"$work/program.log" 2>&1 &
  prog_pid=$!
}
await_window start_program "$work/program.log" 60
# The pointer rests in the window: without a window manager the keyboard goes there.
xdotool mousemove --window "$window" 400 200

# What the window shows: the colour of one pixel, a digest of the file line.
pixel() { import -silent -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1; }
file_line() { import -silent -window "$window" -crop 714x19+10+74 +repage ppm:- 2>/dev/null | md5sum; }
# A message screen lays its dot pattern (palette entries 8 and 7) over the panel and shows
# its key prompt in a yellow-green box (entry 45) at the bottom.
message_shown() {
  [ "$(pixel 101 101)" = "#555555" ] && [ "$(pixel 102 101)" = "#AAAAAA" ] &&
    [ "$(pixel 583 403)" = "#BEFF00" ]
}
prog_log="$work/program.log"
await() {   # WHAT SECONDS COMMAND...: waits until COMMAND succeeds while the program lives
  local what="$1" seconds="$2"; shift 2
  wait_for "$seconds" "$what" "$@"
}
# A key for every message that shows, until STATE holds (a key pressed before a message
# is drawn is dropped by it, so each message gets its own).
answered_until() {  # STATE
  if message_shown; then
    xdotool key Return
    return 1
  fi
  "$1"
}
title_is() { case "$(xdotool getwindowname "$window" 2>/dev/null)" in "$1"*) return 0 ;; esac; return 1; }
inode() { stat -c %i "$1" 2>/dev/null; }
stable_file_line() {   # the file line unchanged over half a second
  local one two
  one="$(file_line)"; sleep 0.5; two="$(file_line)"
  [ "$one" = "$two" ] && ! message_shown && { shown_line="$one"; return 0; }
  return 1
}

# The two batch advice messages, then entry 1 loaded and shown as "(Nr1/3)".
await "the batch advice, then entry 1 shown" 90 answered_until stable_file_line
entry1_line="$shown_line"

# F12 in the idle loop (the title is the program's own again), held until the batch's
# first run has begun (the title names it).
press_f12() {
  await "the idle loop" 30 title_is " VOLUMARIZER |"
  xdotool keydown F12
  await "the batch run of entry 1" 30 title_is "(1/3)"
  xdotool keyup F12
}
press_f12
await "the message of the refused entry" 60 message_shown
[ -s "$a_copy" ] || fail "entry 1 was not processed"
after_batch="$(inode "$a_copy")"

# The refused entry's messages answered, entry 1 is loaded again and shown with its own
# number; nothing runs unasked.
shows_entry1() { [ "$(file_line)" = "$entry1_line" ] && ! message_shown; }
await "entry 1 shown again as (Nr1/3)" 60 answered_until shows_entry1
ls "$work"/audio/*.buf >/dev/null 2>&1 && fail "a run started without being asked"
[ "$(inode "$a_copy")" = "$after_batch" ] || fail "entry 1 was processed again without being asked"

# A second F12 starts from entry 1 (processed again), and the refused entry ends it again.
press_f12
await "the message of the refused entry after the second F12" 60 message_shown
[ "$(inode "$a_copy")" != "$after_batch" ] || fail "the second F12 did not start from entry 1"
await "entry 1 shown again after the second batch" 60 answered_until shows_entry1
[ -e "$work/audio/c---copy.WAV" ] && fail "the file after the refused one was processed"

send_close_request "$window" || fail "could not send the close request"
program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_until 30 program_ended || fail "the close button did not end the program"
wait "$prog_pid"; code=$?; prog_pid=""
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$work/program.log")"
ls "$work"/audio/*.buf "$work"/000-VOLUMARIZER-* >/dev/null 2>&1 && fail "working files stayed: $(ls "$work" "$work/audio")"
echo "xvfb_batch_rejected: a refused entry ends the batch at entry 1, and only F12 starts it again"
