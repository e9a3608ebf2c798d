#!/usr/bin/env bash
# Input as a person gives it, in a real X window (Xvfb) driven by xdotool (the frame and
# the steps: lib/input.sh):
# - clicks held 0 and 30 ms act exactly once each: ten clicks on the IN GAIN knob and ten
#   on the HIGH gate per hold time, read back from a saved user setup slot (60 and 90 ms:
#   xvfb_input_long_clicks.sh);
# - "abcdefghij" typed at 60 ms a key into the slot naming dialog becomes the slot's name.
# Usage: xvfb_input.sh /path/to/volumarizer
set -u
name=xvfb_input
exe="${1:?usage: xvfb_input.sh /path/to/volumarizer}"
. "$(dirname "${BASH_SOURCE[0]}")/lib/input.sh"

start_program
knob_and_gate_clicks 0 1 abcdefghij
knob_and_gate_clicks 30 2 hold30
echo "$name: 'abcdefghij' typed at 60 ms a key saved as '$(slot_field 1 name)'"
place 763 12
click 1 763 12 0
wait_end "EXIT"
echo "$name: all checks passed"
