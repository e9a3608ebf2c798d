#!/usr/bin/env bash
# Times the loudness features of `volumarizer --process` with /usr/bin/time: the loudness
# target (--loudness -16 --true-peak -1) on generated 10-minute 44.1 kHz stereo files
# (quiet speech, loud drums, a clipped master) as a multiple of real time, beside the
# plain run and --report; --true-peak -1 alone against the same setup without it, in
# pairs run one after the other (the median of the pairs' ratios); and eight files with
# --jobs 2 against --jobs 1, and against --jobs 1 held to one processor. Run it on quiet
# processors, e.g. taskset -c 10-14 bench/loudness_bench.sh build/volumarizer.
#
# usage: bench/loudness_bench.sh [--minutes N] [--pairs N] VOLUMARIZER
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/options.sh"
minutes=10; pairs=7
bench_options "[--minutes N] [--pairs N]" --minutes=minutes --pairs=pairs -- "$@"
bench_workdir bench

. "$(dirname "${BASH_SOURCE[0]}")/lib/material.sh"

# timed NAME ARGS...: wall and CPU seconds of one run (best of three), started through
# the command in run_with when it holds one
run_with=()
timed() {
  local name="$1"; shift
  local best_wall="" best_cpu=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "${run_with[@]}" "$exe" "$@" >"$work/out" 2>"$work/err" ||
      { echo "$name failed: $(cat "$work/err")" >&2; return 1; }
    read -r wall user sys <"$work/time"
    local cpu
    cpu=$(python3 -c "print(round($user + $sys, 2))")
    if [ -z "$best_wall" ] || python3 -c "import sys; sys.exit(0 if $wall < $best_wall else 1)"; then
      best_wall=$wall; best_cpu=$cpu
    fi
  done
  printf '%-34s wall %6.2f s  cpu %6.2f s\n' "$name" "$best_wall" "$best_cpu"
  eval "wall_$(echo "$name" | tr -c 'a-zA-Z0-9\n' '_')=$best_wall"
  last_wall=$best_wall
}

# repeated KIND PATH SECONDS: the test material of that kind (20 s) over and over
repeated() {
  python3 "$(dirname "$0")/../tests/scripts/lib/loudness_material.py" "$1" "$work/piece.wav" --seconds 20
  python3 - "$work/piece.wav" "$2" "$3" <<'PY'
import struct, sys
piece, path, seconds = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3])
body = piece[44:]
frame_bytes = 4
want = seconds * 44100 * frame_bytes
data = (body * (want // len(body) + 1))[:want]
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + piece[8:40] + struct.pack('<I', len(data)) + data)
PY
}

# paired NAME A-ARGS -- B-ARGS: A and B in turn, $pairs times; the medians of A's and B's
# wall and CPU seconds and of the pairs' ratios A/B
paired() {
  local name="$1"; shift
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/pairs"
  for _ in $(seq "$pairs"); do
    for side in a b; do
      if [ "$side" = a ]; then set -- "${a[@]}"; else set -- "${b[@]}"; fi
      /usr/bin/time -f "%e %U %S" -o "$work/time" "$exe" "$@" >"$work/out" 2>"$work/err" ||
        { echo "$name failed: $(cat "$work/err")" >&2; return 1; }
      echo "$side $(cat "$work/time")" >>"$work/pairs"
    done
  done
  python3 - "$work/pairs" "$name" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
a = [(float(w), float(u) + float(s)) for k, w, u, s in rows if k == 'a']
b = [(float(w), float(u) + float(s)) for k, w, u, s in rows if k == 'b']
med = statistics.median
print('%-34s wall %.2f s against %.2f s, cpu %.2f s against %.2f s; paired ratios: wall %.3f, cpu %.3f (%d pairs)' % (
    sys.argv[2], med(x[0] for x in a), med(x[0] for x in b), med(x[1] for x in a), med(x[1] for x in b),
    med(x[0] / y[0] for x, y in zip(a, b)), med(x[1] / y[1] for x, y in zip(a, b)), len(a)))
PY
}

seconds=$((minutes * 60))
gen "$work/speech.wav" "$seconds" -38
repeated drums "$work/drums.wav" "$seconds"
repeated master "$work/master.wav" "$seconds"
echo "sources: $minutes minutes each of quiet speech-like material, loud drums and a clipped master, 44.1 kHz 16-bit stereo"
timed "plain run" --process --quiet "$work/speech.wav"
timed "--report" --process --quiet --report "$work/speech.wav"
for kind in speech drums master; do
  timed "$kind: --loudness -16 --true-peak -1" --process --quiet --report=json --loudness -16 --true-peak -1 "$work/$kind.wav"
  python3 -c "import json; r=json.loads(open('$work/out').readline()); print('  passes', r['target']['passes'], ' IN GAIN', r['target']['in_gain_db'], 'dB  result', r['result_loudness']['integrated_lufs'], 'LUFS', r['result_loudness']['true_peak_dbtp'], 'dBTP')"
  python3 -c "print('  target mode: %.0fx real time (goal: at least 150x)' % ($seconds / $last_wall))"
done
# The ceiling alone costs what the true-peak limiter adds to the setup's run.
for kind in drums master; do
  paired "$kind: --true-peak -1 / without" --process --quiet --true-peak -1 "$work/$kind.wav" -- --process --quiet "$work/$kind.wav"
done
echo "  (goal: the ceiling costs at most 15 % over the run without it)"

# Eight files, one job and two.
for n in 1 2 3 4 5 6 7 8; do gen "$work/f$n.wav" 60 -20; done
files=("$work"/f?.wav)
timed "8 files --jobs 1" --process --quiet --jobs 1 "${files[@]}"
one=$last_wall
timed "8 files --jobs 2" --process --quiet --jobs 2 "${files[@]}"
two=$last_wall
python3 -c "print('  --jobs 2 / --jobs 1 = %.2f (goal: at most 0.6)' % ($two / $one))"
# A run alone keeps both processors busy (its helper thread), so --jobs 1 is already
# parallel; held to one processor it runs in one thread, as every run did before the
# helper: the batch's own gain from --jobs 2.
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  run_with=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')")
  timed "8 files --jobs 1, one processor" --process --quiet --jobs 1 "${files[@]}"
  run_with=()
  python3 -c "print('  --jobs 2 / --jobs 1 on one processor = %.2f' % ($two / $last_wall))"
fi
