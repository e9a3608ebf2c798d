#!/usr/bin/env bash
# The Windows build under Wine, beside the Linux build:
# - the GoogleTest programs built for Windows (engine, settings, the Windows platform layer);
# - volumarizer.exe --generate-tests writes the twenty files the Linux program writes;
# - --process gives the Linux program's copies, byte for byte: 16-bit stereo 44.1 kHz,
#   24-bit mono 96 kHz, --loudness -16, --true-peak in both formats, a name with blanks
#   and umlauts, every built-in setup, every engine build the processor runs; FLAC, AIFF,
#   float and 22.05 kHz WAV with their tags (Ogg Opus and Vorbis: their sound, see
#   same_audio);
# - MP3 in and out through a stand-in lame.exe (it checks its arguments and copies its
#   input to its output): beside the program, then on PATH, then missing;
# - the window under Xvfb: the start screen, a click on a knob, INFO page 1 and EXIT, each
#   screen the same as the Linux program's (the pulsing OPEN and START captions aside),
#   with the start-up palette's panel colour at the point the Linux window tests check; the
#   hand pointer over a knob; the open dialog with a name beyond ASCII and a run from START.
# Wine runs in a prefix of its own in the build folder, with WINEDEBUG=-all.
# Usage: wine_tests.sh BUILD_WINDOWS LINUX_PROGRAM
# The screenshots stay in $VOLUMARIZER_SHOTS when that is set (to look at them).
set -u

win="$(cd "${1:?usage: wine_tests.sh BUILD_WINDOWS LINUX_PROGRAM}" && pwd)"
linux="${2:?usage: wine_tests.sh BUILD_WINDOWS LINUX_PROGRAM}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
start_timeout=90     # seconds until a window must exist (Wine's first start is slow)
screen_timeout=30    # seconds until a screen must show
exit_timeout=30      # seconds from EXIT to the end of the program
wine_timeout=300     # seconds any one Wine program may run (a hung one fails its test)

passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
flop() { echo "FAIL $1" >&2; failed=$((failed + 1)); }
check() {   # check NAME COMMAND...: one test
  local name="$1"; shift
  if "$@"; then pass "$name"; else flop "$name"; fi
}

export WINEPREFIX="$win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
work="$(mktemp -d)"
xvfb_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { flop "$*"; exit 1; }   # for the Xvfb helpers: a broken frame ends the run

[ -x "$linux" ] || fail "no Linux program at $linux"
# The X server first: Wine's desktop process, started with the first Wine program, keeps
# the display it found then.
. "$here/../scripts/lib/xvfb.sh"
start_xvfb "$work" -screen 0 1024x768x24 || fail "Xvfb did not start"
[ -f "$win/volumarizer.exe" ] || fail "no volumarizer.exe in $win"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine_tests: making the Wine prefix $WINEPREFIX"
  timeout "$wine_timeout" wine wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
fi
# No crash debugger: Wine's own (winedbg --auto) would wait for ever beside a crashed
# program. With an empty debugger command a crash ends the program at once, and its exit
# code (the exception's) fails the test.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
crash_debugger() {   # the Debugger value of that key, as system.reg stores it (a new
  # prefix may not have written system.reg yet: no value then)
  [ -f "$WINEPREFIX/system.reg" ] || return 0
  awk '/^\[/ { inside = index($0, "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\AeDebug]") == 1 }
       inside && /^"Debugger"=/ { sub(/^"Debugger"=/, ""); print }' "$WINEPREFIX/system.reg"
}
if [ "$(crash_debugger)" != '""' ]; then
  timeout 60 wine reg add "$aedebug" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1 &&
    timeout 60 wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 ||
    fail "the crash debugger could not be turned off"
  timeout 60 wineserver -w   # the registry is on disk before the check below
fi
[ "$(crash_debugger)" = '""' ] || fail "the crash debugger is still on"
wineserver -k 2>/dev/null   # a server left from another display goes first
wineserver -p 60           # one server for every program of this run

wpath() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }   # the Windows name of a Unix path
wine_program() { timeout "$wine_timeout" wine "$@" </dev/null; }

# ---- the GoogleTest programs ---------------------------------------------------------
for t in test_engine test_settings test_windows; do
  check "$t.exe" bash -c 'timeout "$3" wine "$1" --gtest_brief=1 >"$2" 2>&1 || { tail -30 "$2" >&2; exit 1; }' \
    _ "$win/$t.exe" "$work/$t.log" "$wine_timeout"
done

# ---- the twenty test files -----------------------------------------------------------
mkdir -p "$work/gen-w" "$work/gen-l"
wine_program "$win/volumarizer.exe" --generate-tests "$(wpath "$work/gen-w")" >"$work/gen-w.log" 2>&1
"$linux" --generate-tests "$work/gen-l" >"$work/gen-l.log" 2>&1
same_files() {
  local n=0 f
  for f in "$work/gen-l"/*.wav; do
    cmp -s "$f" "$work/gen-w/$(basename "$f")" && n=$((n + 1)) || echo "  differs: $(basename "$f")" >&2
  done
  [ "$n" -eq 20 ] && [ "$(ls "$work/gen-w" | wc -l)" -eq 20 ]
}
check "--generate-tests writes the Linux program's twenty files" same_files

# ---- --process: the same copies --------------------------------------------------------
# Material with dynamics: drum-like bursts over a quiet tone (16-bit stereo 44.1 kHz) and
# speech-like bursts of noise (24-bit mono 96 kHz).
python3 - "$work" <<'PY'
import math, random, struct, sys, wave
random.seed(7)
def write(path, rate, channels, width, seconds, sample):
    frames = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        for c in range(channels):
            v = max(-1.0, min(1.0, sample(t, c)))
            n = int(v * (2 ** (8 * width - 1) - 1))
            frames += struct.pack("<i", n)[:width]
    with wave.open(path, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate)
        w.writeframes(bytes(frames))
def drums(t, c):
    beat = t % 0.5
    hit = math.exp(-beat * 18) * random.uniform(-0.9, 0.9) if beat < 0.25 else 0.0
    return hit + 0.05 * math.sin(2 * math.pi * (220 + 110 * c) * t)
def speech(t, c):
    envelope = max(0.0, math.sin(2 * math.pi * 1.7 * t)) ** 2
    return envelope * (0.3 * math.sin(2 * math.pi * 180 * t) + random.uniform(-0.08, 0.08))
write(sys.argv[1] + "/drums.wav", 44100, 2, 2, 4.0, drums)
write(sys.argv[1] + "/speech.wav", 96000, 1, 3, 3.0, speech)
PY
umlaut="Prüfung äöß take"
for case in "drums:stereo 16-bit 44.1 kHz" "speech:mono 24-bit 96 kHz"; do
  name="${case%%:*}"
  mkdir -p "$work/proc-w-$name" "$work/proc-l-$name"
  cp "$work/$name.wav" "$work/proc-w-$name/"
  cp "$work/$name.wav" "$work/proc-l-$name/"
done
mkdir -p "$work/proc-w-umlaut" "$work/proc-l-umlaut" "$work/proc-w-loud" "$work/proc-l-loud"
cp "$work/drums.wav" "$work/proc-w-umlaut/$umlaut.wav"
cp "$work/drums.wav" "$work/proc-l-umlaut/$umlaut.wav"
cp "$work/gen-l/ISO_Waves_stereo_16bit_44100.wav" "$work/proc-w-loud/iso.wav"
cp "$work/gen-l/ISO_Waves_stereo_16bit_44100.wav" "$work/proc-l-loud/iso.wav"

same_copy() {   # same_copy FOLDER STEM [OPTIONS...]: both programs, one copy each, equal
  local folder="$1" stem="$2"; shift 2
  wine_program "$win/volumarizer.exe" --process "$@" "$(wpath "$work/proc-w-$folder/$stem.wav")" \
    >"$work/proc-w-$folder.log" 2>&1 || { cat "$work/proc-w-$folder.log" >&2; return 1; }
  "$linux" --process "$@" "$work/proc-l-$folder/$stem.wav" >"$work/proc-l-$folder.log" 2>&1 ||
    { cat "$work/proc-l-$folder.log" >&2; return 1; }
  cmp "$work/proc-w-$folder/$stem---copy.WAV" "$work/proc-l-$folder/$stem---copy.WAV"
}
check "--process: the Linux copy of 16-bit stereo 44.1 kHz" same_copy drums drums
check "--process: the Linux copy of 24-bit mono 96 kHz" same_copy speech speech
check "--process --loudness -16: the Linux copy" same_copy loud iso --loudness -16
check "--process: a name with blanks and umlauts" same_copy umlaut "$umlaut"
# The true-peak ceiling alone (its stage on threads of its own, 4x and at 96 kHz 2x
# measured): the Linux bytes, which the ceiling has changed.
ceiling_copy() {   # ceiling_copy NAME DBTP
  mkdir -p "$work/proc-w-peak-$1" "$work/proc-l-peak-$1"
  cp "$work/$1.wav" "$work/proc-w-peak-$1/"
  cp "$work/$1.wav" "$work/proc-l-peak-$1/"
  same_copy "peak-$1" "$1" --true-peak "$2" &&
    ! cmp -s "$work/proc-l-peak-$1/$1---copy.WAV" "$work/proc-l-$1/$1---copy.WAV"
}
check "--process --true-peak -1: the Linux copy of 16-bit stereo 44.1 kHz" ceiling_copy drums -1
check "--process --true-peak -6: the Linux copy of 24-bit mono 96 kHz" ceiling_copy speech -6

# --output-dir with a Windows path, made when missing: the copy lies there, nothing beside
# the source.
output_dir() {
  mkdir -p "$work/outdir-src"
  cp "$work/drums.wav" "$work/outdir-src/take.wav"
  wine_program "$win/volumarizer.exe" --process --quiet --output-dir "$(wpath "$work/outdir/new")" \
    "$(wpath "$work/outdir-src/take.wav")" >"$work/outdir.log" 2>&1 || { cat "$work/outdir.log" >&2; return 1; }
  cmp "$work/outdir/new/take---copy.WAV" "$work/proc-l-drums/drums---copy.WAV" &&
    [ "$(ls "$work/outdir-src")" = "take.wav" ]
}
check "--process --output-dir: the copy in the new folder, the Linux bytes" output_dir

# Other containers and sample formats (libsndfile, libsoxr and TagLib in the Windows
# build): FLAC, Ogg Vorbis, Opus and AIFF with their tags, 32-bit float and 22.05 kHz WAV;
# each copy is the Linux program's, tags included.
# Lossless copies byte for byte. An Ogg stream gets a serial number of its own at every
# run (two Linux runs differ too), and the Vorbis codec built for Windows computes its
# floating-point transforms with other roundings than Debian's build: an Opus copy decodes
# to the Linux copy's samples within one step, a Vorbis copy to the same length and at
# least 30 dB above its difference from the Linux copy.
same_audio() {   # same_audio LINUX_COPY WINDOWS_COPY
  case "$1" in
    *.ogg|*.opus) ;;
    *) cmp -s "$1" "$2"; return ;;
  esac
  ffmpeg -loglevel error -y -i "$1" -f s16le -c:a pcm_s16le "$1.raw" &&
    ffmpeg -loglevel error -y -i "$2" -f s16le -c:a pcm_s16le "$2.raw" || return 1
  python3 - "$1.raw" "$2.raw" <<'PY'
import array, sys
a, b = array.array("h"), array.array("h")
a.frombytes(open(sys.argv[1], "rb").read())
b.frombytes(open(sys.argv[2], "rb").read())
import math
worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
signal = sum(x * x for x in a)
noise = sum((x - y) ** 2 for x, y in zip(a, b))
snr = 10 * math.log10(signal / noise) if noise else float("inf")
name = sys.argv[2].split("/")[-1]
print("  %s: %d samples, the largest difference %d, %.1f dB above the difference" %
      (name, len(b), worst, snr))
close = worst <= 1 if ".opus" in name else snr >= 30
sys.exit(0 if len(a) == len(b) and len(a) > 0 and close else 1)
PY
}
other_formats() {
  local bad=0 f name dir lcopy wcopy
  for f in "flac:-c:a flac" "ogg:-c:a libvorbis" "opus:-c:a libopus" "aiff:-c:a pcm_s16be" \
           "float.wav:-c:a pcm_f32le" "22k.wav:-ar 22050 -c:a pcm_s16le"; do
    name="take.${f%%:*}"
    dir="$work/format-${f%%:*}"
    mkdir -p "$dir/l" "$dir/w"
    # shellcheck disable=SC2086  # the codec options are words
    ffmpeg -loglevel error -y -i "$work/drums.wav" ${f#*:} -metadata title="Straße take" \
      "$dir/l/$name" || { echo "  ffmpeg could not make $name" >&2; bad=$((bad + 1)); continue; }
    cp "$dir/l/$name" "$dir/w/$name"
    "$linux" --process --quiet "$dir/l/$name" >/dev/null 2>&1
    wine_program "$win/volumarizer.exe" --process --quiet "$(wpath "$dir/w/$name")" \
      >"$dir/w.log" 2>&1
    lcopy="$(cd "$dir/l" && ls -- *---copy* 2>/dev/null)"
    wcopy="$(cd "$dir/w" && ls -- *---copy* 2>/dev/null)"
    if [ -z "$lcopy" ] || [ "$lcopy" != "$wcopy" ] || ! same_audio "$dir/l/$lcopy" "$dir/w/$wcopy"; then
      echo "  $name: copies differ or are missing (${lcopy:-none} / ${wcopy:-none}): $(cat "$dir/w.log")" >&2
      bad=$((bad + 1))
    elif [ "${name##*.}" != "wav" ] && ! grep -q "Straße take" "$dir/w/$wcopy"; then
      echo "  $name: the copy lost its title" >&2
      bad=$((bad + 1))
    fi
  done
  [ "$bad" -eq 0 ]
}
check "--process: FLAC, AIFF, float and 22.05 kHz WAV: the Linux bytes; Opus, Vorbis: its sound" \
  other_formats
# Many Vorbis runs at once (decoding ahead, encoding behind, the engine's threads, the tags
# after the encoder): none crashes, each writes its copy, and Wine's heap checks (every
# block checked when freed) find nothing freed twice or written after its end.
vorbis_runs() {   # vorbis_runs COUNT AT_ONCE
  local source="$work/format-ogg/l/take.ogg" root="$work/vorbis-runs" bad=0 i log
  [ -f "$source" ] || { echo "  no Vorbis take to run" >&2; return 1; }
  mkdir -p "$root"
  for i in $(seq 1 "$1"); do mkdir -p "$root/$i" && cp "$source" "$root/$i/take.ogg"; done
  vorbis_run() {   # one run; a Wine start that could not map its memory is tried again
    local d="$root/$1" try
    for try in 1 2; do
      WINEDEBUG=warn+heap timeout "$wine_timeout" wine "$win/volumarizer.exe" --process --quiet \
        "$(wpath "$d/take.ogg")" </dev/null >"$d/log" 2>&1
      echo $? >"$d/rc"
      grep -q "virtual_alloc_first_teb" "$d/log" || break
    done
  }
  export -f vorbis_run wpath
  export root win wine_timeout
  seq 1 "$1" | xargs -P "$2" -I{} bash -c 'vorbis_run {}'
  for i in $(seq 1 "$1"); do
    log="$root/$i/log"
    if [ "$(cat "$root/$i/rc")" != 0 ] || [ ! -s "$root/$i/take---copy.ogg" ] || grep -q ":heap:" "$log"; then
      echo "  run $i: exit $(cat "$root/$i/rc"); $(grep -m 3 -E ":heap:|Unhandled|err:" "$log")" >&2
      bad=$((bad + 1))
    fi
  done
  [ "$bad" -eq 0 ]
}
check "--process: 48 Vorbis runs, 8 at once: no crash, no heap fault, every copy" vorbis_runs 48 8

# Every built-in setup, and every engine build the processor runs (plain, AVX2, AVX-512),
# gives the Linux program's bytes.
every_setup() {
  local n=0 bad=0 setup
  while IFS= read -r setup; do
    n=$((n + 1))
    mkdir -p "$work/setup-w-$n" "$work/setup-l-$n"
    cp "$work/drums.wav" "$work/setup-w-$n/s.wav"
    cp "$work/drums.wav" "$work/setup-l-$n/s.wav"
    wine_program "$win/volumarizer.exe" --process --quiet --setup "$setup" \
      "$(wpath "$work/setup-w-$n/s.wav")" >/dev/null 2>&1
    "$linux" --process --quiet --setup "$setup" "$work/setup-l-$n/s.wav" >/dev/null 2>&1
    cmp -s "$work/setup-w-$n/s---copy.WAV" "$work/setup-l-$n/s---copy.WAV" ||
      { echo "  setup $setup: copies differ" >&2; bad=$((bad + 1)); }
  done < <("$linux" --list-setups)
  echo "  $n setups compared"
  [ "$n" -ge 20 ] && [ "$bad" -eq 0 ]
}
check "--process: every built-in setup gives the Linux program's bytes" every_setup
every_build() {
  local builds b bad=0
  builds="$(VOLUMARIZER_KERNEL=none wine_program "$win/volumarizer.exe" --version 2>&1 |
    sed -n 's/.*(it runs: \(.*\)).*/\1/p' | tr -d '\r')"
  [ -n "$builds" ] || return 1
  mkdir -p "$work/build-linux"
  cp "$work/drums.wav" "$work/build-linux/s.wav"
  "$linux" --process --quiet --setup "BassDrum: general" "$work/build-linux/s.wav" >/dev/null 2>&1
  for b in $builds; do
    mkdir -p "$work/build-$b"
    cp "$work/drums.wav" "$work/build-$b/s.wav"
    VOLUMARIZER_KERNEL="$b" wine_program "$win/volumarizer.exe" --process --quiet \
      --setup "BassDrum: general" "$(wpath "$work/build-$b/s.wav")" >/dev/null 2>&1
    cmp -s "$work/build-$b/s---copy.WAV" "$work/build-linux/s---copy.WAV" ||
      { echo "  engine build $b: the copy differs" >&2; bad=$((bad + 1)); }
  done
  echo "  engine builds compared: $builds"
  [ "$bad" -eq 0 ]
}
check "--process: every engine build this processor runs gives the Linux bytes" every_build

# ---- MP3 through the stand-in lame.exe ---------------------------------------------------
# The program in a folder of its own, lame.exe beside it; the MP3 source is a WAV by
# another name (the stand-in "decodes" by copying), so that its copy must be the Linux
# program's copy of that WAV; an MP3 result is the stand-in's copy of the finished WAV.
prog="$work/prog"
mkdir -p "$prog" "$work/mp3"
cp "$win/volumarizer.exe" "$prog/"
cp -r "$win/fonts" "$prog/"
cp "$win/stand-in/lame.exe" "$prog/lame.exe"
cp "$work/drums.wav" "$work/mp3/song one.mp3"
export VOLUMARIZER_STAND_IN_LOG="$work/lame-args.log"
mp3_run() {   # mp3_run LOG [OPTIONS...]
  local log="$1"; shift
  wine_program "$prog/volumarizer.exe" --process "$@" "$(wpath "$work/mp3/song one.mp3")" \
    >"$work/$log" 2>&1
}
mp3_in() {
  : >"$VOLUMARIZER_STAND_IN_LOG"
  mp3_run mp3-in.log || { cat "$work/mp3-in.log" >&2; return 1; }
  cmp "$work/mp3/song one---copy.WAV" "$work/proc-l-drums/drums---copy.WAV" &&
    grep -qx -- "--decode" "$VOLUMARIZER_STAND_IN_LOG" &&
    grep -qx -- "--nohist" "$VOLUMARIZER_STAND_IN_LOG" &&
    grep -qxF "$(wpath "$work/mp3/song one.mp3")" "$VOLUMARIZER_STAND_IN_LOG"
}
check "MP3 in through lame.exe beside the program: the Linux copy of its WAV" mp3_in
mp3_out() {
  : >"$VOLUMARIZER_STAND_IN_LOG"
  mp3_run mp3-out.log --output-format 2 || { cat "$work/mp3-out.log" >&2; return 1; }
  # the stand-in's "MP3": silent frames as long as the run, then the finished WAV copy
  local copy="$work/proc-l-drums/drums---copy.WAV"
  tail -c "$(stat -c %s "$copy")" "$work/mp3/song one--3copy.MP3" | cmp - "$copy" &&
    [ ! -e "$work/mp3/song one--3copy.WAV" ] &&
    tr '\n' ' ' <"$VOLUMARIZER_STAND_IN_LOG" | grep -q -- " -h -b 320 -p -o "
}
check "MP3 out at 320 kbit/s for stereo (output format 2), the WAV copy gone" mp3_out
rm -f "$prog/lame.exe" "$work/mp3/song one---copy.WAV"
mp3_on_path() {
  WINEPATH="$(wpath "$win/stand-in")" mp3_run mp3-path.log || { cat "$work/mp3-path.log" >&2; return 1; }
  cmp "$work/mp3/song one---copy.WAV" "$work/proc-l-drums/drums---copy.WAV"
}
check "MP3 in through lame.exe found on PATH" mp3_on_path
rm -f "$work/mp3/song one---copy.WAV"
mp3_missing() {
  ! mp3_run mp3-missing.log && [ ! -e "$work/mp3/song one---copy.WAV" ] &&
    grep -qi "lame" "$work/mp3-missing.log"
}
check "MP3 without any lame.exe: refused with a word about lame, no copy" mp3_missing
unset VOLUMARIZER_STAND_IN_LOG

# ---- the window under Xvfb ---------------------------------------------------------------
shots="${VOLUMARIZER_SHOTS:-$work/shots}"
mkdir -p "$shots"
PANEL="#999961"     # palette entry 212 as start-up sets it (153, 153, 97)
PAPER="#CACACA"     # 29: the info page's paper

shot=""
take() { shot="$shots/$1.png"; timeout 20 import -window "$window" "$shot" 2>/dev/null; }
pixel() {
  convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n 1 | grep -o '#[0-9A-F]\{6\}'
}
wait_until() {   # wait_until NAME CHECK...: screenshots until the check holds
  local name="$1"; shift
  for _ in $(seq 1 $((screen_timeout * 4))); do
    take "$name" && "$@" && return 0
    kill -0 "$prog_pid" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}
is_panel() { [ "$(pixel 3 200)" = "$PANEL" ]; }
is_page() { [ "$(pixel 2 2)" = "$PAPER" ] && [ "$(pixel 799 524)" = "$PAPER" ]; }
# The screen has settled: two screenshots in a row equal (the captions aside).
masked() { convert "$1" -fill black -draw "rectangle 728,46 799,96" "png:$2"; }
settled() {
  local previous="$shot.prev.png"
  cp "$shot" "$previous"
  sleep 0.6
  take "$(basename "$shot" .png)" || return 1
  masked "$previous" "$previous.m.png"
  masked "$shot" "$shot.m.png"
  [ "$(compare -metric AE "$previous.m.png" "$shot.m.png" null: 2>&1)" = "0" ]
}

# The pointer's shape as the X server shows it (XFixes): size, hot spot and a digest.
cursor_shape() {
  python3 - <<'PY'
import ctypes, hashlib, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xfixes = ctypes.cdll.LoadLibrary("libXfixes.so.3")
class Image(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
image = xfixes.XFixesGetCursorImage(display).contents
pixels = ctypes.string_at(image.pixels, ctypes.sizeof(ctypes.c_ulong) * image.width * image.height)
print("%dx%d+%d+%d %s" % (image.width, image.height, image.xhot, image.yhot,
                          hashlib.md5(pixels).hexdigest()))
PY
}
# The hand over a knob (a clickable element, once its hint shows), the arrow again beside the
# panel.
hand_pointer() {
  local arrow now=""
  arrow="$(cursor_shape)" || return 1
  xdotool mousemove --window "$window" 47 180
  for _ in $(seq 1 40); do
    sleep 0.1
    now="$(cursor_shape)"
    [ "$now" != "$arrow" ] && break
  done
  [ "$now" != "$arrow" ] || { echo "no other pointer over the knob ($arrow)" >&2; return 1; }
  xdotool mousemove --window "$window" 795 520
  for _ in $(seq 1 40); do
    sleep 0.1
    [ "$(cursor_shape)" = "$arrow" ] && return 0
  done
  echo "the arrow did not come back beside the panel" >&2
  return 1
}

# One program through the screens; its screenshots are named PREFIX-*.png.
window_run() {   # window_run PREFIX COMMAND...
  local prefix="$1"; shift
  mkdir -p "$work/home-$prefix"
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work/home-$prefix" \
    TEMP="$work/home-$prefix" "$@" </dev/null >"$work/window-$prefix.log" 2>&1 &
  prog_pid=$!
  window=""
  for _ in $(seq 1 $((start_timeout * 10))); do
    window="$(xdotool search --name VOLUMARIZER 2>/dev/null | head -n 1)"
    [ -n "$window" ] && break
    kill -0 "$prog_pid" 2>/dev/null || { cat "$work/window-$prefix.log" >&2; return 1; }
    sleep 0.1
  done
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq 800 ] && [ "$HEIGHT" -eq 525 ] || { echo "window ${WIDTH}x${HEIGHT}" >&2; return 1; }
  xdotool windowfocus "$window" 2>/dev/null
  # the pointer rests where no element shows a hint
  xdotool mousemove --window "$window" 795 520
  wait_until "$prefix-start" is_panel && wait_until "$prefix-start" settled || return 1
  if hand_pointer; then eval "hand_$prefix=yes"; else eval "hand_$prefix=no"; fi
  wait_until "$prefix-start" settled || return 1
  # a right click on the IN GAIN knob: one step up
  xdotool mousemove --window "$window" 47 180 sleep 0.2 click 3 sleep 0.5 mousemove --window "$window" 795 520
  sleep 1
  wait_until "$prefix-knob" settled || return 1
  # INFO, held for a few turns of the idle loop: page 1
  xdotool mousemove --window "$window" 760 35 sleep 0.3 mousedown 1 sleep 0.4 mouseup 1
  wait_until "$prefix-info1" is_page && wait_until "$prefix-info1" settled || return 1
  # the pages turn with any key back to the panel, then EXIT
  for _ in $(seq 1 10); do
    xdotool key space 2>/dev/null
    sleep 0.5
    take "$prefix-back" && is_panel && break
  done
  is_panel || return 1
  xdotool mousemove --window "$window" 763 12 sleep 0.3 click 1
  for _ in $(seq 1 $((exit_timeout * 10))); do
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$prog_pid" 2>/dev/null && return 1
  wait "$prog_pid"
  local code=$?
  prog_pid=""
  [ "$code" -eq 0 ] || { echo "exit code $code" >&2; return 1; }
}

same_screen() {   # same_screen NAME [RECTANGLE]: the Windows screenshot equals the Linux one
  local cover=(cat)
  # the knob's face after a click: its sheen has random ends, drawn anew at every redraw, and
  # how often the knob is redrawn while the button is held depends on the moment
  [ -n "${2:-}" ] && cover=(convert png:- -fill black -draw "rectangle $2" png:-)
  masked "$shots/w-$1.png" - | "${cover[@]}" >"$work/w-$1.s.png" &&
    masked "$shots/l-$1.png" - | "${cover[@]}" >"$work/l-$1.s.png" &&
    [ "$(compare -metric AE "$work/w-$1.s.png" "$work/l-$1.s.png" "$shots/diff-$1.png" 2>&1)" = "0" ]
}
knob_moved() {   # the click changed the screen (the knob and its value)
  [ -f "$work/w-start.s.png" ] && [ -f "$work/w-knob.s.png" ] && [ "$(compare -metric AE "$work/w-start.s.png" "$work/w-knob.s.png" null: 2>&1)" != "0" ]
}

mkdir -p "$work/wprog" "$work/lprog"
cp "$win/volumarizer.exe" "$work/wprog/"
cp -r "$win/fonts" "$work/wprog/"
cp "$linux" "$work/lprog/volumarizer"
check "window under Wine: start, knob, INFO page 1, EXIT ends with 0" \
  window_run w timeout "$wine_timeout" wine "$work/wprog/volumarizer.exe"
shot="$shots/w-start.png"
check "window under Wine: the start screen shows palette entry 212 at the panel's point" is_panel
check "window under Wine: the hand pointer over a knob, the arrow beside the panel" \
  test "${hand_w:-}" = yes
check "window of Linux: the same screens" window_run l "$work/lprog/volumarizer"
check "window under Wine: the start screen equals the Linux program's" same_screen start
check "window under Wine: after the knob's click, its value and the screen equal Linux's" \
  same_screen knob "29,155 66,189"
check "window under Wine: INFO page 1 equals the Linux program's" same_screen info1
check "window under Wine: the click on the knob changed it" knob_moved
# The open dialog (GetOpenFileNameW): O, the path typed into the dialog, Enter; START; the
# copy is the Linux program's copy of the same file.
count() {   # count COLOUR X Y W H: pixels of the colour in the rectangle of the latest shot
  convert "$shot" -crop "$4x$5+$2+$3" +repage -depth 8 -format %c histogram:info:- 2>/dev/null |
    awk -v c="$1" 'index($0, c) { n += $1 } END { print n + 0 }'
}
envelope_drawn() { [ "$(count "#000000" 8 400 784 100)" -gt 1000 ]; }
player="$WINEPREFIX/drive_c/Program Files/Windows Media Player/wmplayer.exe"
dialog_closed() {   # within 10 s no window named as the open dialog is left
  for _ in $(seq 1 100); do
    xdotool search --name "WAV und MP3" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
window_open_run() {
  mkdir -p "$work/dialog" "$work/home-d"
  cp "$work/drums.wav" "$work/dialog/$umlaut.wav"
  [ -f "$player.wine" ] || cp "$player" "$player.wine"
  cp "$win/stand-in/lame.exe" "$player"
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work/home-d" TEMP="$work/home-d" \
    VOLUMARIZER_STAND_IN_LOG="$work/player-args.log" \
    timeout "$wine_timeout" wine "$work/wprog/volumarizer.exe" </dev/null >"$work/window-d.log" 2>&1 &
  prog_pid=$!
  window=""
  for _ in $(seq 1 $((start_timeout * 10))); do
    window="$(xdotool search --name VOLUMARIZER 2>/dev/null | head -n 1)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] && wait_until d-start is_panel || return 1
  xdotool windowfocus "$window" 2>/dev/null
  xdotool mousemove --window "$window" 795 520 key o
  local dialog=""
  for _ in $(seq 1 $((screen_timeout * 10))); do
    dialog="$(xdotool search --name "WAV und MP3" 2>/dev/null | head -n 1)"
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || { echo "no open dialog" >&2; return 1; }
  sleep 1
  shot="$shots/d-dialog.png"
  timeout 20 import -window root "$shot" 2>/dev/null
  # The name typed into the dialog's name field, then Enter; on a busy machine the field
  # may not have the focus yet, so a dialog still open after that gets the name again
  # (End, Shift+Home: whatever the field holds is replaced).
  local attempt
  for attempt in 1 2 3; do
    xdotool windowfocus "$dialog" 2>/dev/null
    xdotool key End shift+Home 2>/dev/null
    xdotool type --delay 20 "$(wpath "$work/dialog/$umlaut.wav")"
    sleep 0.3
    xdotool key Return
    dialog_closed && break
    echo "the open dialog still open after the name (attempt $attempt)" >&2
  done
  dialog_closed || { echo "the open dialog took no name" >&2; return 1; }
  wait_until d-loaded envelope_drawn || { echo "no envelope after the dialog" >&2; return 1; }
  xdotool mousemove --window "$window" 763 83 sleep 0.3 mousedown 1 sleep 0.4 mouseup 1
  local copy="$work/dialog/$umlaut---copy.WAV"
  for _ in $(seq 1 $((screen_timeout * 10))); do
    [ -f "$copy" ] && break
    sleep 0.1
  done
  sleep 2
  take d-finished
  cmp "$copy" "$work/proc-l-drums/drums---copy.WAV" || return 1
  xdotool key space 2>/dev/null
  sleep 1
  # W over the source's envelope: Windows Media Player (here the stand-in, which notes its
  # arguments) gets the file as one argument, and the program waits for it
  xdotool mousemove --window "$window" 400 430 sleep 0.5 key w
  for _ in $(seq 1 $((screen_timeout * 10))); do
    grep -qxF "$(wpath "$work/dialog/$umlaut.wav")" "$work/player-args.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -qxF "$(wpath "$work/dialog/$umlaut.wav")" "$work/player-args.log" ||
    { echo "the player did not get the file: $(cat "$work/player-args.log" 2>/dev/null)" >&2; return 1; }
  sleep 1
  xdotool mousemove --window "$window" 763 12 sleep 0.3 click 1
  for _ in $(seq 1 $((exit_timeout * 10))); do
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$prog_pid"
  local code=$?
  prog_pid=""
  [ "$code" -eq 0 ]
}
check "window under Wine: the open dialog, a name with umlauts, START, W: the Linux copy, the player" \
  window_open_run
[ -f "$player.wine" ] && mv "$player.wine" "$player"
echo "wine_tests: screenshots in $shots"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
