#!/usr/bin/env bash
# The info pages and the filter diagrams in a real X window: the program runs under Xvfb,
# xdotool clicks INFO and turns the seven pages with keys, then holds F2 over the
# equalizer and goes through both diagram pages; each screen is taken as a screenshot and
# a few pixels of it are checked (page paper, text, relief, bars, picture, header, axes,
# curves). The window's close button ends the program with exit code 0.
# Usage: xvfb_info_diagrams.sh /path/to/volumarizer
# The screenshots stay in $VOLUMARIZER_SHOTS when that is set (to look at them).
set -u

exe="${1:?usage: xvfb_info_diagrams.sh /path/to/volumarizer}"
start_timeout=30     # seconds until the window must exist
screen_timeout=30    # seconds until a screen must show
exit_timeout=20      # seconds from the close request to the end of the program

fail() { echo "xvfb_info_diagrams: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"

[ -x "$exe" ] || fail "no program at $exe"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool import convert python3

xvfb_frame
shots="${VOLUMARIZER_SHOTS:-$work/shots}"
mkdir -p "$shots"

# The program with its own temporary folder; a copy of it in a folder of its own, so that
# its user setups file (and with it the language) is the one it makes at start-up.
mkdir -p "$work/program"
cp "$exe" "$work/program/volumarizer"
start_program() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" HOME="$work" \
    "$work/program/volumarizer" </dev/null >"$work/program.log" 2>&1 &
  prog_pid=$!
}
await_window start_program "$work/program.log" "$start_timeout"
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$((WIDTH / 800))
[ "$scale" -ge 1 ] && [ $((scale * 800)) -eq "$WIDTH" ] || fail "window is ${WIDTH}x${HEIGHT}"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

# ---- pixels of a screenshot (program coordinates) --------------------------------------
# Palette colours as the screen shows them (the standard VGA palette and entry 212).
PAPER="#CACACA"     # 29: page background
BLACK="#000000"     # 0
RELIEF="#AAAAAA"    # 7: relief edge, strips, diagram header
BLUE="#0000FF"      # 32: the last page's prompt
PANEL="#999961"     # 212: panel background
WHITE="#FFFFFF"     # 15
YELLOW="#FFFF55"    # 14: the EQ curve
LOW="#FF5555"       # 12
MID="#55FFFF"       # 11
HIGH="#55FF55"      # 10

shot=""
take() {   # take NAME: screenshot of the window
  shot="$shots/$1.png"
  timeout 20 import -window "$window" "$shot" 2>/dev/null || fail "screenshot $1 failed"
}
pixel() {  # pixel X Y: the colour at a program coordinate of the latest screenshot
  convert "$shot" -crop "1x1+$(($1 * scale))+$(($2 * scale))" -depth 8 txt:- 2>/dev/null |
    tail -n 1 | grep -o '#[0-9A-F]\{6\}'
}
count() {  # count COLOUR X Y W H: pixels of the colour in the rectangle
  convert "$shot" -crop "$(($4 * scale))x$(($5 * scale))+$(($2 * scale))+$(($3 * scale))" +repage \
    -depth 8 -format %c histogram:info:- 2>/dev/null |
    awk -v c="$1" 'index($0, c) { n += $1 } END { print n + 0 }'
}
expect_pixel() {  # expect_pixel WHAT X Y COLOUR
  local got
  got="$(pixel "$2" "$3")"
  [ "$got" = "$4" ] || fail "$1: pixel $2,$3 is $got, not $4 ($shot)"
}
expect_some() {   # expect_some WHAT COLOUR X Y W H [AT_LEAST]
  local n
  n="$(count "$2" "$3" "$4" "$5" "$6")"
  [ "$n" -ge "${7:-1}" ] || fail "$1: $n pixels of $2 in ${5}x${6}+$3+$4 ($shot)"
}
expect_none() {   # expect_none WHAT COLOUR X Y W H
  local n
  n="$(count "$2" "$3" "$4" "$5" "$6")"
  [ "$n" -eq 0 ] || fail "$1: $n pixels of $2 in ${5}x${6}+$3+$4 ($shot)"
}
# wait_screen WHAT NAME CHECK...: screenshots until the check holds; with steady=1 until it
# holds in two of them in a row that are alike (a page drawn to its end; the panel's
# captions pulse, so it is never steady).
wait_screen() {
  local what="$1" name="$2" now last=""
  shift 2
  for _ in $(seq 1 $((screen_timeout * 10))); do
    take "$name"
    if "$@"; then
      [ "${steady:-0}" = 1 ] || return 0
      now="$(md5sum < "$shot")"
      [ "$now" = "$last" ] && return 0
      last="$now"
    else
      last=""
    fi
    kill -0 "$prog_pid" 2>/dev/null || fail "program ended while waiting for $what: $(cat "$work/program.log")"
    sleep 0.1
  done
  fail "$what did not show within $screen_timeout s ($shot)"
}
is_page() { [ "$(pixel 2 2)" = "$PAPER" ] && [ "$(pixel 799 524)" = "$PAPER" ]; }
is_panel() { [ "$(pixel 3 200)" = "$PANEL" ]; }
prompt_shown() { [ "$(count "$WHITE" 432 48 320 8)" -gt 20 ]; }

press() {  # press KEY: one key to the window (the next screen is waited for)
  xdotool key --clearmodifiers "$1"
}

wait_screen "the panel" panel is_panel

# ---- info pages ------------------------------------------------------------------------
# The button is held for a few turns of the idle loop, which reads the button state; the
# pointer is there first, as the program sees it (its hover hint shows).
prog_log="$work/program.log"
place 760 35
xdotool mousedown 1
sleep 0.4
xdotool mouseup 1
for page in 1 2 3 4 5 6 7; do
  previous="$(md5sum < "${shot}")"
  steady=1 wait_screen "info page $page" "info-page-$page" \
    eval 'is_page && [ "$(md5sum < "$shot")" != "$previous" ]'
  # paper, text, the relief edge below it, nothing outside the relief columns
  expect_some "page $page text" "$BLACK" 16 0 768 520 500
  expect_some "page $page relief" "$RELIEF" 8 0 788 520 200
  expect_none "page $page left edge" "$RELIEF" 0 0 8 525
  expect_none "page $page right edge" "$RELIEF" 796 0 4 525
  case $page in
    1)  # the example picture: strips in 7 and bars in 0
      expect_pixel "picture strip" 15 67 "$RELIEF"
      expect_pixel "picture strip" 420 185 "$RELIEF"
      expect_pixel "tallest bar" 24 71 "$BLACK"
      expect_pixel "above the tallest bar" 24 69 "$RELIEF"
      expect_pixel "lower tallest bar" 24 138 "$BLACK"
      expect_pixel "above the lower tallest bar" 24 136 "$RELIEF" ;;
    3)  # the drag-and-drop lines in grey
      expect_some "drag-and-drop lines" "#555555" 16 390 768 60 200 ;;
    5)  # six bars
      for y in 29 73 143 185 311 395; do expect_pixel "bar at $y" 400 "$y" "$BLACK"; done
      expect_pixel "inside a bar: relief below its top" 400 30 "$RELIEF"
      expect_pixel "below a bar's relief" 400 33 "$PAPER" ;;
    7)  # the prompt in colour 32 on row 64
      expect_some "last prompt" "$BLUE" 0 504 800 8 50 ;;
  esac
  press space
done
wait_screen "the panel after the info pages" panel-after-info is_panel

# ---- filter diagrams -------------------------------------------------------------------
place 60 240
# F2 pressed for a few idle turns and let go before the keyboard repeats it (a repeated
# key during a sweep would end the page).
xdotool keydown F2
sleep 0.3
xdotool keyup F2
steady=1 wait_screen "the EQ diagram" diagram-1 prompt_shown
expect_pixel "diagram header" 0 0 "$RELIEF"
expect_pixel "diagram header" 799 38 "$RELIEF"
expect_pixel "level axis" 55 300 "$WHITE"
expect_pixel "frequency axis" 600 506 "$WHITE"
# a flat EQ: the curve lies on the 0 dB line (y 154) and nowhere else
expect_some "EQ curve" "$YELLOW" 57 152 738 5 300
expect_none "EQ curve off the 0 dB line" "$YELLOW" 57 160 738 340
previous="$(md5sum < "$shot")"
press space
steady=1 wait_screen "the band diagram" diagram-2 \
  eval 'prompt_shown && [ "$(md5sum < "$shot")" != "$previous" ]'
expect_some "LOW band" "$LOW" 57 60 738 445 100
expect_some "MID band" "$MID" 57 60 738 445 100
expect_some "HIGH band" "$HIGH" 57 60 738 445 100
expect_pixel "level axis" 55 300 "$WHITE"
press space
wait_screen "the panel after the diagrams" panel-after-diagrams is_panel

echo "xvfb_info_diagrams: 7 info pages and 2 diagrams checked${VOLUMARIZER_SHOTS:+, screenshots in $shots}"

# ---- the close button ------------------------------------------------------------------
send_close_request "$window" || fail "could not send the close request"

program_ended() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_until "$exit_timeout" program_ended ||
  fail "program still running $exit_timeout s after the close request"
wait "$prog_pid"
code=$?
prog_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after the close request: $(cat "$work/program.log")"
echo "xvfb_info_diagrams: closed with exit code 0"
