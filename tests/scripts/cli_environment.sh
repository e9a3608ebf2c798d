#!/usr/bin/env bash
# What the environment decides: without a display the window program says so, names
# --process and ends with 1 (soon, not running unseen); the offscreen driver still works
# when asked for by name; without --lang the messages follow the locale. SDL is opened by
# the window only: a --process run never loads it.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

# No DISPLAY, no WAYLAND_DISPLAY, no driver named: as over ssh.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TEMP="$dir" \
  timeout 30 "$exe" >"$dir/out" 2>"$dir/err" </dev/null
code=$?
[ "$code" -eq 124 ] && fail "without a display the program ran on until it was stopped"
[ "$code" -eq 1 ] || fail "without a display the program exited $code, expected 1"
grep -q "DISPLAY" "$dir/err" || fail "stderr does not say that no display is there: $(cat "$dir/err")"
grep -q -- "--process" "$dir/err" || fail "stderr does not name --process: $(cat "$dir/err")"
[ -s "$dir/out" ] && fail "stdout not empty: $(cat "$dir/out")"

# A display named but not there (a stale DISPLAY over ssh): the same, naming that display.
# No Wayland socket where SDL would look for one by default. SDL has loaded and unloaded
# D-Bus on its way to that answer, whose memory LeakSanitizer can no longer name (in the
# sanitizer build): no leak detection for this run.
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:7391 TEMP="$dir" XDG_RUNTIME_DIR="$dir" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout 30 "$exe" >"$dir/out" 2>"$dir/err" </dev/null
code=$?
[ "$code" -eq 1 ] || fail "with a display that is not there the program exited $code, expected 1"
grep -q "no display answers at DISPLAY=:7391" "$dir/err" || fail "stderr does not name the display: $(cat "$dir/err")"
grep -q -- "--process" "$dir/err" || fail "stderr does not name --process: $(cat "$dir/err")"

# The offscreen driver named explicitly opens its window (ended by a signal here).
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy TEMP="$dir" \
  LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/loaded" timeout 5 "$exe" >"$dir/out" 2>"$dir/err" </dev/null
code=$?
cat "$dir"/loaded.* >"$dir/loaded" 2>/dev/null
[ "$code" -eq 124 ] || fail "on the offscreen driver the program ended by itself ($code): $(cat "$dir/err")"
grep -q "libSDL2" "$dir/loaded" || fail "the window did not open SDL: $(head -c 300 "$dir/loaded")"

# The language of --process messages: LC_ALL before LC_MESSAGES before LANG; "de" is
# German, everything else English. A source behind a MUSIFILE header gets its notice.
python3 - "$dir/musi.wav" <<'PY'
import math, struct, sys
frames, rate = 3 * 44100, 44100
data = b"".join(struct.pack("<h", int(8000 * math.sin(i / 9))) for i in range(frames))
wav = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + \
      struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16) + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"MUSIFILE" + struct.pack("<I", 16) + bytes(4) + wav)
PY
lang_of() {  # env assignments...; echoes de or en from the notice line
  env -u LC_ALL -u LC_MESSAGES -u LANG "$@" "$exe" --process "$dir/musi.wav" >/dev/null 2>"$dir/err" </dev/null
  if grep -q "MUSIFILE-Infos, normale Audiodaten" "$dir/err"; then echo de
  elif grep -q "MUSIFILE-infos, normal audio data" "$dir/err"; then echo en
  else echo "none: $(cat "$dir/err")"
  fi
}
check_lang() {  # expected env...
  local want="$1"; shift
  local got
  got="$(lang_of "$@")"
  [ "$got" = "$want" ] || fail "with '$*' the messages are '$got', expected '$want'"
}
check_lang de LANG=de_DE.UTF-8
check_lang en LANG=en_GB.UTF-8
check_lang en LANG=C
check_lang en
check_lang de LC_MESSAGES=de_AT.UTF-8 LANG=en_US.UTF-8
check_lang en LC_ALL=C LANG=de_DE.UTF-8
check_lang de LC_ALL=de_CH.UTF-8 LC_MESSAGES=en_US.UTF-8
# --lang wins over the locale.
env LC_ALL=de_DE.UTF-8 "$exe" --process --lang en "$dir/musi.wav" >/dev/null 2>"$dir/err" </dev/null
grep -q "MUSIFILE-infos, normal audio data" "$dir/err" || fail "--lang en under a German locale: $(cat "$dir/err")"

# A --process run maps no SDL library (nor anything it pulls in).
rm -f "$dir"/loaded*
LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/loaded" "$exe" --process --quiet "$dir/musi.wav" >/dev/null 2>"$dir/err" </dev/null \
  || fail "--process failed: $(cat "$dir/err")"
cat "$dir"/loaded.* >"$dir/loaded" 2>/dev/null
grep -q "libstdc++" "$dir/loaded" || fail "the loader's list of files is missing: $(head -c 300 "$dir/loaded")"
grep -q -e "libSDL2" -e "libX11" -e "libpulse" "$dir/loaded" && fail "--process loaded SDL: $(grep -e libSDL2 -e libX11 -e libpulse "$dir/loaded" | head -3)"

finish cli_environment
