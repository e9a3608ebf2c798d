#!/usr/bin/env bash
# Smoke test in a real X window: start the program under Xvfb, wait for its window and
# its panel, take a screenshot, press the window's close button (WM_DELETE_WINDOW, as a window manager sends
# it) and expect the program to end with exit code 0.
# Usage: xvfb_smoke.sh /path/to/volumarizer
set -u

exe="${1:?usage: xvfb_smoke.sh /path/to/volumarizer}"
start_timeout=30     # seconds until the window must exist
draw_timeout=30      # seconds until the panel must be drawn
exit_timeout=20      # seconds from the close request to the end of the program

fail() { echo "xvfb_smoke: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"

[ -x "$exe" ] || fail "no program at $exe"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool import python3

xvfb_frame
shot="${VOLUMARIZER_SHOTS:-$work}/xvfb-smoke.png"

# The program in a real X window, with its own temporary folder and no input on stdin.
start_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" "$exe" </dev/null \
    >"$work/program.log" 2>&1 &
  prog_pid=$!
}
await_window start_program "$work/program.log" "$start_timeout"

# The window is 800 x 525 or a whole multiple of it.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ $((WIDTH % 800)) -eq 0 ] && [ $((WIDTH / 800 * 525)) -eq "$HEIGHT" ] ||
  fail "window is ${WIDTH}x${HEIGHT}, not 800x525 times a whole factor"

scale=$((WIDTH / 800))
prog_log="$work/program.log"
panel_shown() { [ "$(pixel_at 3 200)" = "#999961" ]; }   # palette entry 212
wait_for "$draw_timeout" "the panel's background" panel_shown
kill -0 "$prog_pid" 2>/dev/null || fail "program ended on its own: $(cat "$work/program.log")"
timeout 20 import -window root "$shot" || fail "screenshot failed"
colours="$(convert "$shot" -format %k info:)"
[ "$colours" -ge 4 ] || fail "screenshot shows only $colours colours: nothing drawn"
echo "xvfb_smoke: screenshot $shot ($colours colours)"

# The close button: the client message a window manager sends for it.
send_close_request "$window" || fail "could not send the close request"

program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_until "$exit_timeout" program_ended ||
  fail "program still running $exit_timeout s after the close request"
wait "$prog_pid"
code=$?
prog_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after the close request: $(cat "$work/program.log")"
echo "xvfb_smoke: closed with exit code 0"
