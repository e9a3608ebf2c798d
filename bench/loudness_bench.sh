#!/usr/bin/env bash
# Times the loudness features of `volumarizer --process` with /usr/bin/time: the loudness
# target (--loudness -16 --true-peak -1) on a generated 10-minute 44.1 kHz stereo file, as
# a multiple of real time, beside the plain run and --report; and eight files with
# --jobs 2 against --jobs 1, and against --jobs 1 held to one processor.
#
# usage: bench/loudness_bench.sh [--minutes N] VOLUMARIZER
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/options.sh"
minutes=10
bench_options "[--minutes N]" --minutes=minutes -- "$@"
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

seconds=$((minutes * 60))
gen "$work/speech.wav" "$seconds" -38
echo "source: $minutes minutes of quiet speech-like material, 44.1 kHz 16-bit stereo"
timed "plain run" --process --quiet "$work/speech.wav"
timed "--report" --process --quiet --report "$work/speech.wav"
timed "--loudness -16 --true-peak -1" --process --quiet --report=json --loudness -16 --true-peak -1 "$work/speech.wav"
python3 -c "import json; r=json.loads(open('$work/out').readline()); print('  passes', r['target']['passes'], ' result', r['result_loudness']['integrated_lufs'], 'LUFS', r['result_loudness']['true_peak_dbtp'], 'dBTP')"
python3 -c "print('  target mode: %.0fx real time (goal: above 100x)' % ($seconds / $last_wall))"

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
