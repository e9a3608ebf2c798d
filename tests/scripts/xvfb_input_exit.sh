#!/usr/bin/env bash
# Input as a person gives it, in a real X window (Xvfb) driven by xdotool (the frame and
# the steps: lib/input.sh):
# - EXIT clicked with a hold of 0, 30, 60 and 90 ms ends the program (ten starts);
# - after the external player (a stand-in that takes the keyboard focus) has ended, the
#   held 0 key over the equalizer still works (the saved slot shows every band at 0 dB);
# - the window's close button while the file chooser is open ends the program.
# Usage: xvfb_input_exit.sh /path/to/volumarizer
set -u
name=xvfb_input_exit
exe="${1:?usage: xvfb_input_exit.sh /path/to/volumarizer}"
. "$(dirname "${BASH_SOURCE[0]}")/lib/input.sh"

# ---- EXIT ---------------------------------------------------------------------------
start_program
place 763 12
click 1 763 12 0
wait_end "EXIT"
for run in $(seq 1 10); do
  hold=$(( (run % 4) * 30 ))
  start_program
  click 1 763 12 "$hold"
  wait_end "EXIT clicked with a hold of $hold ms (start $run)"
done
echo "$name: EXIT held 0, 30, 60 and 90 ms ended the program 10 of 10 times"

# ---- the held 0 key after the external player --------------------------------------
start_program "$work/chooser"
point 300 120
xdotool key o                                  # the stand-in chooser answers the source
# Clicks made while the source loads wait for the idle loop: each shows once it is taken.
place 20 240
seen_area=""
for n in 1 2 3; do                             # band 1 up to +1.5 dB
  click_and_see "$equalizer_area" "the equalizer after click $n" 1 20 240 0
done
save_slot 5 683 284 before 60
[ "$(slot_field 5 eq | cut -d' ' -f1)" = "43" ] || fail "the equalizer clicks did not take: $(slot_field 5 eq)"
place 400 430
xdotool key w
player_ran() { [ -s "$work/player.mark" ]; }
wait_until "$file_timeout" player_ran ||
  fail "the external player did not run: $(cat "$work/program.log")"
# The program takes the keyboard back once the player has ended (the held key below is
# what must work; the focus is only what it waits for).
focus_ours() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
wait_until "$show_timeout" focus_ours || echo "$name: (the window did not report the focus)" >&2
place 60 240
before="$(region_digest $equalizer_area)"
xdotool keydown 0
wait_until "$show_timeout" changed "$equalizer_area" "$before"
xdotool keyup 0
save_slot 6 683 300 after 60
eq="$(slot_field 6 eq)"
[ "$eq" = "40 40 40 40 40 40 40 40 40 40 40 40" ] ||
  fail "after the external player the held 0 key did not reset the equalizer: $eq"
echo "$name: the held 0 key works after the external player"
place 763 12
click 1 763 12 0
wait_end "EXIT"

# ---- the close button while the file chooser is open -------------------------------
start_program
point 300 120
xdotool key o
chooser=""
chooser_open() {
  chooser="$(xdotool search --name "WAV und MP3" 2>/dev/null | head -n 1)"
  [ -n "$chooser" ]
}
wait_until "$start_timeout" chooser_open || fail "the file chooser did not open"
send_close_request "$window" || fail "could not send the close request"
wait_end "the close button while the file chooser is open"
chooser_gone() { [ -z "$(xdotool search --name "WAV und MP3" 2>/dev/null)" ]; }
wait_until "$exit_timeout" chooser_gone || fail "the file chooser is still open"
echo "$name: the close button ends the program while the file chooser is open"
echo "$name: all checks passed"
