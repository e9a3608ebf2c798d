#!/usr/bin/env bash
# The true-peak ceiling and the loudness targets on material that shows how they fail on
# real recordings (lib/loudness_material.py: drum hits with a soft section, a clipped
# loud master, quiet distant speech with pauses, quiet music with wide swells, loud first
# notes): every file written, within 0.1 LU of the target, the true peak at or under the
# ceiling as the program measures it (libebur128) and, where ffmpeg is installed, as its
# ebur128 filter does; --true-peak alone on every built-in setup; --album keeping
# quieter files quieter while the set meets the target; the copy's last samples
# following the source; the options' usage errors.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
material="$(dirname "${BASH_SOURCE[0]}")/lib/loudness_material.py"

json() {  # FILE EXPR: python expression over the list `r` of JSON lines
  python3 -c "import json,sys; r=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]; print($2)" "$1"
}
# ffmpeg_peak FILE: the true peak (dBTP) ffmpeg's ebur128 filter finds, "" without ffmpeg
ffmpeg_peak() {
  command -v ffmpeg >/dev/null || return 0
  ffmpeg -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - </dev/null 2>&1 |
    awk '/True peak:/ {p = 1; next} p && /Peak:/ {print $2; exit}'
}
# under_ceiling CEILING FILE...: every copy at or under CEILING as ffmpeg measures it
under_ceiling() {
  local ceiling="$1"; shift
  local f peak
  for f in "$@"; do
    peak=$(ffmpeg_peak "$f")
    [ -z "$peak" ] && continue
    python3 -c "import sys; sys.exit(0 if float('$peak') <= $ceiling else 1)" || fail "ffmpeg: $f at $peak dBTP over $ceiling"
  done
}

python3 "$material" drums "$dir/drums.wav" --seconds 12 &
python3 "$material" master "$dir/master.wav" --seconds 12 &
python3 "$material" speech "$dir/speech.wav" --seconds 16 --channels 1 &
python3 "$material" classic "$dir/classic.wav" --seconds 16 --bits 24 &
wait

# Loudness targets: the podcast, streaming and broadcast levels, on the factory setup and
# on music setups; every file written and within 0.1 LU, under -1 dBTP.
for row in "VOC_soft -16" "VOC_soft -14" "MUS_soft -16" "MUS_hard -23"; do
  set -- $row
  setup="$1"; target="$2"
  rm -f "$dir"/*---copy.WAV
  "$exe" --process --quiet --jobs 4 --report=json --setup "$setup" --loudness "$target" --true-peak -1 \
    "$dir/drums.wav" "$dir/master.wav" "$dir/speech.wav" "$dir/classic.wav" >"$out" 2>"$err" ||
    fail "$setup $target: exit $?: $(cat "$err")"
  [ "$(json "$out" "len(r) == 4 and all(x['ok'] for x in r)")" = True ] || fail "$setup $target: not every file written: $(cat "$out")"
  [ "$(json "$out" "[x['source'].rsplit('/', 1)[1] for x in r if not (abs(x['result_loudness']['integrated_lufs'] - ($target)) <= 0.1 and x['target']['target_reached'])]")" = "[]" ] ||
    fail "$setup $target: missed: $(cat "$out")"
  [ "$(json "$out" "all(x['result_loudness']['true_peak_dbtp'] <= -1.0 and 1 <= x['target']['passes'] <= 6 for x in r)")" = True ] ||
    fail "$setup $target: over the ceiling or too many passes: $(cat "$out")"
  [ -s "$err" ] && fail "$setup $target: warnings: $(cat "$err")"
  under_ceiling -1.0 "$dir"/*---copy.WAV
done

# --true-peak alone, on every built-in setup: loud first notes, drums and the clipped
# master stay under the ceiling; nothing reaches the word's limits any more.
python3 "$material" drums "$dir/short.wav" --seconds 4 &
python3 - "$dir/notes.wav" <<'PY' &
import math, struct, sys
rate = 44100
data = bytearray()
for i in range(rate * 4):   # a loud chord from the first sample, again every 2 s
    t = (i % (2 * rate)) / rate
    v = 0.95 * math.exp(-3 * t) * (0.45 * math.sin(2 * math.pi * 220 * i / rate) + 0.3 * math.sin(2 * math.pi * 330 * i / rate) +
                                    0.2 * math.sin(2 * math.pi * 440 * i / rate))
    data += struct.pack('<h', int(round(v * 32767))) * 2
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
wait
cp "$dir/master.wav" "$dir/loud.wav"
"$exe" --list-setups >"$dir/setups"
# check_setup SETUP FOLDER: --true-peak alone on one setup, over copies of the three sources
# in a folder of its own; what fails is said on stderr.
check_setup() {
  local setup="$1" d="$2" rc
  "$exe" --process --quiet --report=json --setup "$setup" --true-peak -1 "$d/short.wav" "$d/notes.wav" "$d/loud.wav" \
    >"$d/out" 2>"$d/err" </dev/null || { fail "$setup: exit $?: $(cat "$d/err")"; return; }
  python3 - "$d/out" "$d/notes---copy.WAV" <<'PY'
import json, struct, sys
r = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
if not all(x['ok'] and x['result_loudness']['true_peak_dbtp'] <= -1.0 and x['true_peak_ceiling_dbtp'] == -1.0 for x in r):
    sys.exit(1)
b = open(sys.argv[2], 'rb').read()
s = struct.unpack('<%dh' % ((len(b) - 44) // 2), b[44:])
sys.exit(0 if max(abs(v) for v in s) < 29300 else 2)   # -1 dBTP: 29205 at most
PY
  rc=$?
  [ "$rc" -eq 1 ] && fail "--true-peak alone, $setup: $(cat "$d/out")"
  [ "$rc" -ge 2 ] && fail "$setup: the first notes reach the word's limits"
  under_ceiling -1.0 "$d"/*---copy.WAV
}
# The setups side by side, each in a folder of its own; what a setup's checks say on stderr
# counts as its failures.
parallel=$(nproc); [ "$parallel" -gt 8 ] && parallel=8
n=0
while IFS= read -r setup; do
  n=$((n + 1))
  mkdir "$dir/setup$n"
  cp "$dir/short.wav" "$dir/notes.wav" "$dir/loud.wav" "$dir/setup$n/"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  check_setup "$setup" "$dir/setup$n" 2>"$dir/setup$n/log" &
done <"$dir/setups"
wait
for log in "$dir"/setup*/log; do
  [ -s "$log" ] && { cat "$log" >&2; failures=$((failures + 1)); }
done
[ "$n" -gt 0 ] || fail "--list-setups named no setup"
# A ceiling of its own: -3 dBTP on a 24-bit source.
rm -f "$dir"/*---copy.WAV
"$exe" --process --quiet --report=json --true-peak -3 "$dir/classic.wav" "$dir/loud.wav" >"$out" 2>"$err" || fail "-3 dBTP: $(cat "$err")"
[ "$(json "$out" "all(x['result_loudness']['true_peak_dbtp'] <= -3.0 for x in r)")" = True ] || fail "-3 dBTP: $(cat "$out")"
under_ceiling -3.0 "$dir"/*---copy.WAV
# the text report names the ceiling under the loudness of the result
"$exe" --process --quiet --lang en --report --true-peak -3 "$dir/loud.wav" >"$out" 2>"$err" || fail "-3 dBTP, text: $(cat "$err")"
grep -qx "  ceiling: -3.0 dBTP" "$out" || fail "-3 dBTP, text report: $(cat "$out")"

# Album: one IN GAIN for three tracks of different loudness. The quieter ones stay
# quieter (the copies' spread at least half the sources'), and the three as one programme
# meet the target within 0.3 LU.
python3 "$material" speech "$dir/t1.wav" --seconds 10 --gain 8 &
python3 "$material" classic "$dir/t2.wav" --seconds 12 &
python3 "$material" speech "$dir/t3.wav" --seconds 9 --seed 5 &
wait
rm -f "$dir"/*---copy.WAV
"$exe" --process --quiet --jobs 2 --report=json --album --loudness -16 "$dir/t1.wav" "$dir/t2.wav" "$dir/t3.wav" >"$out" 2>"$err" ||
  fail "album: exit $?: $(cat "$err")"
[ "$(json "$out" "len(set(x['target']['in_gain_db'] for x in r)) == 1 and all(x['target']['album'] for x in r)")" = True ] ||
  fail "album: not one IN GAIN: $(cat "$out")"
python3 - "$out" "$dir" <<'PY' || fail "album: $(cat "$out")"
import json, struct, sys
r = [json.loads(l) for l in open(sys.argv[1])]
src = [x['source_loudness']['integrated_lufs'] for x in r]
cop = [x['result_loudness']['integrated_lufs'] for x in r]
assert max(cop) - min(cop) >= 0.5 * (max(src) - min(src)), (src, cop)
assert sorted(range(3), key=lambda i: src[i]) == sorted(range(3), key=lambda i: cop[i]), (src, cop)
assert all(x['result_loudness']['true_peak_dbtp'] <= -1.0 for x in r)
# the copies one after another, as one file, for the program to measure
data = b''
for x in r:
    b = open(x['copy'], 'rb').read()
    fmt = b[20:36]
    data += b[44:]
open(sys.argv[2] + '/album.wav', 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data)
assert abs(r[0]['target']['album_lufs'] + 16) <= 0.1, r[0]['target']
PY
"$exe" --process --quiet --report=json "$dir/album.wav" >"$dir/album.json" 2>"$err" || fail "album measured: $(cat "$err")"
[ "$(json "$dir/album.json" "abs(r[0]['source_loudness']['integrated_lufs'] + 16) <= 0.3")" = True ] ||
  fail "album as one programme: $(cat "$dir/album.json")"

# The copy's end: the last samples of a steady sine (under every threshold, so that the
# chain is the gain alone) follow the source times the gain, in 16 and 24 bits.
for row in "1 16" "2 24"; do
  set -- $row
  python3 "$material" sine "$dir/sine.wav" --seconds 5 --channels "$1" --bits "$2" --gain -18
  rm -f "$dir/sine---copy.WAV"
  "$exe" --process --quiet "$dir/sine.wav" >"$out" 2>"$err" || fail "sine: $(cat "$err")"
  python3 - "$dir/sine.wav" "$dir/sine---copy.WAV" "$2" <<'PY' || fail "$1 ch $2 bit: the last samples of the copy do not follow the source"
import sys
def samples(p, bits):
    b = open(p, 'rb').read()[44:]
    w = bits // 8
    return [int.from_bytes(b[i:i + w], 'little', signed=True) for i in range(0, len(b) - w + 1, w)]
bits = int(sys.argv[3])
s, c = samples(sys.argv[1], bits), samples(sys.argv[2], bits)
assert len(s) == len(c), (len(s), len(c))
gain = sum(a * b for a, b in zip(s[1000:20000], c[1000:20000])) / sum(a * a for a in s[1000:20000])
unit = 256 if bits == 24 else 1
tail = [(round(s[i] * gain), c[i]) for i in range(len(s) - 8, len(s))]
assert all(abs(a - b) <= 3 * unit for a, b in tail), (gain, tail)
PY
done

# Usage: --album needs a target; the ceiling's range; -- ends the options.
run 2 --process --album "$dir/t1.wav"
grep -q "album needs --loudness" "$err" || fail "--album alone: $(cat "$err")"
run 2 --process --true-peak 1 "$dir/t1.wav"
run 2 --process --true-peak -31 "$dir/t1.wav"
"$exe" --help >"$out" 2>&1
grep -q -- "--album" "$out" && grep -q -- "--true-peak DBTP" "$out" || fail "help: $(cat "$out")"

finish cli_true_peak
