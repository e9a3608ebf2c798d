#!/usr/bin/env bash
# Input as a person gives it, in a real X window (Xvfb) driven by xdotool (the frame and
# the steps: lib/input.sh):
# - clicks held 60 and 90 ms act exactly once each: ten clicks on the IN GAIN knob and ten
#   on the HIGH gate per hold time, read back from a saved user setup slot.
# Usage: xvfb_input_long_clicks.sh /path/to/volumarizer
set -u
name=xvfb_input_long_clicks
exe="${1:?usage: xvfb_input_long_clicks.sh /path/to/volumarizer}"
. "$(dirname "${BASH_SOURCE[0]}")/lib/input.sh"

start_program
knob_and_gate_clicks 60 3 hold60
knob_and_gate_clicks 90 4 hold90
place 763 12
click 1 763 12 0
wait_end "EXIT"
echo "$name: all checks passed"
