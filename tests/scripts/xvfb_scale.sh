#!/usr/bin/env bash
# The window's scale in a real X window: --scale N (and --scale=N) makes it N times 800 x
# 525 whatever the screen; without the option the largest factor that fits nine tenths of
# the screen: 2 on a 2560 x 1600 screen.
set -u

exe="${1:?usage: xvfb_scale.sh /path/to/volumarizer}"
fail() { echo "xvfb_scale: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
need_tools "xvfb xdotool" Xvfb xdotool
xvfb_frame -screen 0 2560x1600x24

for form in "" "--scale 2" "--scale=3" "--scale 1"; do
  start_program() {
    # shellcheck disable=SC2086
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" "$exe" $form </dev/null >"$work/program.log" 2>&1 &
    prog_pid=$!
  }
  await_window start_program "$work/program.log" 30
  factor=${form##*[ =]}
  [ -z "$form" ] && factor=2
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq $((800 * factor)) ] && [ "$HEIGHT" -eq $((525 * factor)) ] ||
    fail "'$form': the window is ${WIDTH}x${HEIGHT}, not $((800 * factor))x$((525 * factor))"
  send_close_request "$window" || fail "could not send the close request"
  program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
  wait_until 20 program_ended
  wait "$prog_pid"; code=$?
  prog_pid=""
  [ "$code" -eq 0 ] || fail "'$form': exit code $code after the close request: $(cat "$work/program.log")"
  echo "xvfb_scale: '$form' gives ${WIDTH}x${HEIGHT}"
done
