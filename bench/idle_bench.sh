#!/usr/bin/env bash
# Idle cost of the window: the program runs in a real X window (Xvfb) with the pointer
# resting on a knob, and its processor time over a stretch without input is reported as a
# share of one core, at window scale 1 (a 1024x768 screen) and scale 2 (1920x1200).
# Usage: bench/idle_bench.sh path/to/volumarizer [seconds per scale, default 30]
# A benchmark, not a test: it prints figures and fails only when the program cannot run.
set -u

exe="${1:?usage: idle_bench.sh path/to/volumarizer [seconds]}"
seconds="${2:-30}"
settle=6            # seconds for start-up and the first drawing before measuring
start_timeout=30

fail() { echo "idle_bench: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../tests/scripts/lib/xvfb.sh"
[ -x "$exe" ] || fail "no program at $exe"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages: xvfb xdotool)"
done
ticks_per_second="$(getconf CLK_TCK)"

work="$(mktemp -d)"
xvfb_pid=""
prog_pid=""
stop_all() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  prog_pid=""
  xvfb_pid=""
}
trap 'stop_all; rm -rf "$work"' EXIT

# utime + stime of a process in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {  # scale screen
  local scale="$1" screen="$2" window=""
  unset DISPLAY
  start_xvfb "$work" -screen 0 "${screen}x24" -noreset || fail "Xvfb did not start"
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" "$exe" </dev/null \
    >"$work/program.log" 2>&1 &
  prog_pid=$!
  for _ in $(seq 1 $((start_timeout * 10))); do
    window="$(xdotool search --name VOLUMARIZER 2>/dev/null | head -n 1)"
    [ -n "$window" ] && break
    kill -0 "$prog_pid" 2>/dev/null || fail "program ended: $(cat "$work/program.log")"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window within $start_timeout s"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq $((800 * scale)) ] || fail "window is $WIDTH pixels wide, not $((800 * scale))"
  # The pointer rests on the IN GAIN knob: its hint is shown anew every turn.
  xdotool mousemove --window "$window" $((47 * scale)) $((180 * scale))
  sleep "$settle"
  local t0 c0 t1 c1
  t0="$(date +%s.%N)"
  c0="$(cpu_ticks "$prog_pid")"
  sleep "$seconds"
  t1="$(date +%s.%N)"
  c1="$(cpu_ticks "$prog_pid")"
  awk -v c="$((c1 - c0))" -v hz="$ticks_per_second" -v t0="$t0" -v t1="$t1" -v s="$scale" \
    'BEGIN { printf "idle_bench: scale %d: %.2f %% of one core (%.2f s of processor time in %.1f s)\n",
             s, 100 * c / hz / (t1 - t0), c / hz, t1 - t0 }'
  stop_all
}

measure 1 1024x768
measure 2 1920x1200
