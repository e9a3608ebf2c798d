#!/usr/bin/env bash
# Loudness: the readout of a signal whose loudness is known; a loudness target reached
# over varied material (quiet speech, loud music, a sine sweep) within 0.1 LU and under
# the true-peak ceiling, confirmed by measuring the written copies again; a target that
# cannot be reached writes the nearest result with a warning; --jobs gives the bytes and
# the line order of one job; the local form of the GNU parallel recipe.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

gen() {   # KIND PATH
  python3 - "$@" <<'PY'
import math, random, struct, sys
kind, path = sys.argv[1], sys.argv[2]
rate = 44100
random.seed(7)
ch, frames = 1, []
if kind == 'sine1k':        # 1 kHz at -20 dBFS, mono 48 kHz
    rate = 48000
    a = 10 ** (-20 / 20)
    frames = [a * math.sin(2 * math.pi * 1000 * i / rate) for i in range(rate * 10)]
elif kind == 'speech':      # syllables of band-limited noise with pauses, far from the microphone
    lp = 0.0
    for i in range(rate * 30):
        t = i / rate
        syl = math.sin(math.pi * 4.0 * t) ** 2 if (int(t * 1.3) % 4) != 3 else 0.0
        lp += 0.25 * (random.uniform(-1, 1) - lp)
        frames.append(0.02 * syl * lp * 4)
elif kind == 'music':       # dense and loud: chords, a beat, peaks near full scale
    ch = 2
    for i in range(rate * 20):
        t = i / rate
        beat = math.exp(-((t * 2) % 1) * 12)
        v = 0.3 * math.sin(2 * math.pi * 110 * t) + 0.2 * math.sin(2 * math.pi * 220.5 * t) \
            + 0.15 * math.sin(2 * math.pi * 331 * t) + 0.3 * beat * random.uniform(-1, 1)
        frames.append(v * 0.99)
elif kind == 'sweep':       # 20 Hz to 16 kHz, logarithmic, -12 dBFS
    T, f0, f1 = 20.0, 20.0, 16000.0
    k = math.log(f1 / f0)
    a = 10 ** (-12 / 20)
    frames = [a * math.sin(2 * math.pi * f0 * T / k * (math.exp(k * (i / rate) / T) - 1)) for i in range(int(rate * T))]
elif kind == 'silence':
    frames = [0.0] * (rate * 6)
elif kind == 'whisper':     # -62 dBFS: the target lies beyond +40 dB
    frames = [10 ** (-62 / 20) * math.sin(2 * math.pi * 500 * i / rate) for i in range(rate * 6)]
data = bytearray()
for v in frames:
    s = struct.pack('<h', max(-32768, min(32767, int(round(v * 32767)))))
    data += s * ch
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
}
json() {  # FILE EXPR: python expression over the list `r` of JSON lines
  python3 -c "import json,sys; r=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]; print($2)" "$1"
}

# The sources, written side by side.
gen sine1k "$dir/tone.wav" &
for kind in speech music sweep silence whisper; do gen "$kind" "$dir/$kind.wav" & done
wait

# The readout of a known signal: 1 kHz at -20 dBFS, mono, is -23.0 LUFS.
"$exe" --process --quiet --report=json "$dir/tone.wav" >"$out" 2>"$err" || fail "report: $(cat "$err")"
[ "$(json "$out" "abs(r[0]['source_loudness']['integrated_lufs'] + 23.0) <= 0.1")" = True ] || fail "tone: $(cat "$out")"
[ "$(json "$out" "abs(r[0]['source_loudness']['true_peak_dbtp'] + 20.0) <= 0.1 and abs(r[0]['source_loudness']['sample_peak_dbfs'] + 20.0) <= 0.1")" = True ] ||
  fail "tone peaks: $(cat "$out")"
[ "$(json "$out" "r[0]['copy'] == '$dir/tone---copy.WAV' and r[0]['setup'] == 'VOC_soft' and abs(r[0]['seconds'] - 10) < 0.01")" = True ] ||
  fail "tone fields: $(cat "$out")"
"$exe" --process --quiet --lang en --report "$dir/tone.wav" >"$out" 2>"$err"
grep -qx "  source: -23.0 LUFS, range 0.0 LU, true peak -20.0 dBTP, sample peak -20.0 dBFS" "$out" || fail "text report: $(cat "$out")"

# A target over varied material: every result within 0.1 LU of -16 and at most -1 dBTP.
"$exe" --process --quiet --report=json --loudness -16 --true-peak -1 --jobs 2 \
  "$dir/speech.wav" "$dir/music.wav" "$dir/sweep.wav" >"$out" 2>"$err" || fail "target: $(cat "$err")"
[ "$(json "$out" "[x['source'].rsplit('/',1)[1] for x in r]")" = "['speech.wav', 'music.wav', 'sweep.wav']" ] ||
  fail "target: lines out of order: $(cat "$out")"
[ "$(json "$out" "all(abs(x['result_loudness']['integrated_lufs'] + 16) <= 0.1 and x['result_loudness']['true_peak_dbtp'] <= -1.0 and x['target']['target_reached'] for x in r)")" = True ] ||
  fail "target missed: $(cat "$out")"
[ "$(json "$out" "all(1 <= x['target']['passes'] <= 6 for x in r)")" = True ] || fail "passes: $(cat "$out")"
[ "$(json "$out" "max(x['result_loudness']['integrated_lufs'] for x in r) - min(x['result_loudness']['integrated_lufs'] for x in r) < 1")" = True ] ||
  fail "spread: $(cat "$out")"
[ "$(json "$out" "r[0]['target']['in_gain_db'] > 20")" = True ] || fail "quiet speech needed no more than +20 dB? $(cat "$out")"
# The copies as written, measured again under other names: the same figures.
for kind in speech music sweep; do cp "$dir/$kind---copy.WAV" "$dir/again-$kind.wav"; done
"$exe" --process --quiet --report=json "$dir/again-speech.wav" "$dir/again-music.wav" "$dir/again-sweep.wav" >"$dir/again" 2>"$err"
python3 - "$out" "$dir/again" <<'PY' || fail "the written copies measure otherwise: $(cat "$dir/again")"
import json, sys
a = [json.loads(l) for l in open(sys.argv[1])]
b = [json.loads(l) for l in open(sys.argv[2])]
for x, y in zip(a, b):
    rx, sy = x['result_loudness'], y['source_loudness']
    assert abs(rx['integrated_lufs'] - sy['integrated_lufs']) <= 0.1, (rx, sy)
    assert abs(rx['true_peak_dbtp'] - sy['true_peak_dbtp']) <= 0.1, (rx, sy)
    assert sy['true_peak_dbtp'] <= -1.0 and abs(sy['integrated_lufs'] + 16) <= 0.1, sy
PY

# Targets that cannot be reached (IN GAIN at +40 dB and still too quiet): the nearest
# result is written, with a warning and "target_reached": false; exit 0, the files were
# processed.
"$exe" --process --lang en --quiet --report=json --loudness -16 "$dir/silence.wav" "$dir/whisper.wav" >"$out" 2>"$err"; rc=$?
[ "$rc" -eq 0 ] || fail "unreachable targets exited $rc: $(cat "$err")"
for f in silence whisper; do
  grep -q "^volumarizer: $dir/$f.wav: loudness target not reached: .* after [1-6] passes with IN GAIN 40.0 dB" "$err" || fail "$f: $(cat "$err")"
  [ -s "$dir/$f---copy.WAV" ] || fail "$f: the nearest result was not written"
done
[ "$(json "$out" "[(x['ok'], x['target']['target_reached'], x['target']['in_gain_db']) for x in r]")" = "[(True, False, 40.0), (True, False, 40.0)]" ] ||
  fail "unreachable targets in JSON: $(cat "$out")"
[ "$(json "$out" "r[1]['result_loudness']['integrated_lufs'] < -17 and r[0]['result_loudness']['integrated_lufs'] is None")" = True ] ||
  fail "the nearest results: $(cat "$out")"
ls "$dir"/*.buf >/dev/null 2>&1 && fail "a buffer stayed"
rm -f "$dir/silence---copy.WAV" "$dir/whisper---copy.WAV"

# --jobs: the bytes and the order of one job.
for n in 1 2 3 4; do cp "$dir/sweep.wav" "$dir/j$n.wav"; done
"$exe" --process --quiet --jobs 1 "$dir"/j1.wav "$dir"/j2.wav "$dir"/j3.wav "$dir"/j4.wav >"$dir/one" 2>"$err" || fail "jobs 1: $(cat "$err")"
for n in 1 2 3 4; do mv "$dir/j$n---copy.WAV" "$dir/one$n.bin"; done
"$exe" --process --quiet --jobs 3 "$dir"/j1.wav "$dir"/j2.wav "$dir"/j3.wav "$dir"/j4.wav >"$dir/three" 2>"$err" || fail "jobs 3: $(cat "$err")"
cmp -s "$dir/one" "$dir/three" || fail "jobs 3 printed $(cat "$dir/three")"
for n in 1 2 3 4; do cmp -s "$dir/one$n.bin" "$dir/j$n---copy.WAV" || fail "jobs 3: j$n differs"; done

# The GNU parallel recipe, in its local form (":" is this machine).
if command -v parallel >/dev/null; then
  rm -f "$dir"/j*---copy.WAV
  parallel --will-cite -S : -j 2 "$exe" --process --quiet --loudness -16 ::: "$dir"/j1.wav "$dir"/j2.wav >"$out" 2>"$err" ||
    fail "parallel: $(cat "$err")"
  [ -s "$dir/j1---copy.WAV" ] && [ -s "$dir/j2---copy.WAV" ] || fail "parallel: no copies"
else
  fail "GNU parallel is missing (Debian package parallel)"
fi

finish cli_loudness
