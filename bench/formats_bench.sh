#!/usr/bin/env bash
# Times `volumarizer --process` on sources the engine reads converted (32-bit float, 22.05
# and 32 kHz) against the native path at the same engine rate (a 16-bit WAV at 44.1 or 48
# kHz of the same length and content), in pairs run one right after the other, and prints
# for each format the median of the paired ratios of the wall times. A converted format is
# at least half as fast as the native path when its ratio is at most 2.0. FLAC is shown
# beside them for information: its copy is encoded at libFLAC's default level, which
# takes longer than the chain itself.
#
# usage: bench/formats_bench.sh [--minutes N] [--pairs N] VOLUMARIZER
# Run it on quiet processors, for example: taskset -c 10-14 bench/formats_bench.sh build/volumarizer
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/options.sh"
minutes=10; pairs=5
bench_options "[--minutes N] [--pairs N]" --minutes=minutes --pairs=pairs -- "$@"
command -v sox >/dev/null || { echo "sox is missing (Debian package sox)" >&2; exit 2; }
bench_workdir formats
cd "$work" || exit 2

# Programme-like material: pink noise under two tones with a slow level change.
seconds=$((minutes * 60))
sox -n -r 44100 -b 16 -c 2 native44.wav synth "$seconds" pinknoise synth "$seconds" sine mix 220 \
  tremolo 0.2 60 gain -12 2>/dev/null
sox native44.wav -r 48000 native48.wav
sox native44.wav -e floating-point -b 32 float44.wav
sox native44.wav -r 22050 rate22050.wav
sox native48.wav -r 32000 rate32000.wav
sox native44.wav flac44.flac

wall() {   # FILE: the wall time of one run in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$exe" --process --quiet "$1" >/dev/null || { echo "failed: $1" >&2; exit 1; }
  t1=$(date +%s.%N)
  rm -f ./*---copy.*
  awk -v a="$t0" -v b="$t1" "BEGIN { print b - a }"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
printf '%-16s %-12s %10s %10s %8s\n' format native "native s" "format s" ratio
for pair in float44.wav:native44.wav rate22050.wav:native44.wav rate32000.wav:native48.wav flac44.flac:native44.wav:info; do
  file=${pair%%:*}; base=${pair#*:}; info=0
  case "$base" in *:info) base=${base%:info}; info=1 ;; esac
  ratios=""; a_all=""; b_all=""
  for _ in $(seq "$pairs"); do
    a=$(wall "$base"); b=$(wall "$file")
    ratios+="$(awk -v a="$a" -v b="$b" "BEGIN { print b / a }")"$'\n'; a_all+="$a"$'\n'; b_all+="$b"$'\n'
  done
  r=$(printf '%s' "$ratios" | median)
  printf '%-16s %-12s %10.3f %10.3f %8.2f\n' "$file" "$base" "$(printf '%s' "$a_all" | median)" \
    "$(printf '%s' "$b_all" | median)" "$r"
  [ "$info" -eq 1 ] || awk -v r="$r" 'BEGIN { exit !(r <= 2.0) }' || status=1
done
[ "$status" -eq 0 ] && echo "every converted format at least half as fast as the native path" ||
  echo "a converted format is slower than half the native path"
exit "$status"
