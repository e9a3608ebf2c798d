#!/usr/bin/env bash
# Input as a person gives it, in a real X window (Xvfb) driven by xdotool (the frame and
# the steps: lib/input.sh):
# - clicks held 0 and 30 ms (or the hold times given) act exactly once each: ten clicks on
#   the IN GAIN knob and ten on the HIGH gate per hold time, read back from a saved user
#   setup slot (xvfb_input_long_clicks.sh runs 60 and 90 ms beside this);
# - "abcdefghij" typed at 60 ms a key into the slot naming dialog becomes the slot's name.
# Usage: xvfb_input.sh /path/to/volumarizer [HOLD_MS...]   (hold times 0, 30, 60 or 90)
set -u
name=xvfb_input
exe="${1:?usage: xvfb_input.sh /path/to/volumarizer [HOLD_MS...]}"
shift
[ $# -gt 0 ] || set -- 0 30
. "$(dirname "${BASH_SOURCE[0]}")/lib/input.sh"

start_program
for hold in "$@"; do
  slot=$((hold / 30 + 1))   # slots 1 to 4
  if [ "$hold" -eq 0 ]; then
    knob_and_gate_clicks 0 1 abcdefghij
    echo "$name: 'abcdefghij' typed at 60 ms a key saved as '$(slot_field 1 name)'"
  else
    knob_and_gate_clicks "$hold" "$slot" "hold$hold"
  fi
done
place 763 12
click 1 763 12 0
wait_end "EXIT"
echo "$name: all checks passed"
