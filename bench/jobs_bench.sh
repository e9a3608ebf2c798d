#!/usr/bin/env bash
# Times a batch of eight one-minute files (44.1 kHz 16-bit stereo) through
# `volumarizer --process` without --jobs (as many runs as the usable processors serve)
# against --jobs 1, in interleaved pairs so that both see the same machine; prints the
# median of each and the median of the paired ratios (goal: at most 0.6 on 4 or more
# processors). Only the processors the program may use count: hold it to some with
# taskset, for example `taskset -c 10-14 bench/jobs_bench.sh build/volumarizer`.
#
# usage: bench/jobs_bench.sh [--pairs N] [--also "--jobs K"] VOLUMARIZER
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/options.sh"
pairs=7; also=""
bench_options "[--pairs N] [--also OPTIONS]" --pairs=pairs --also=also -- "$@"
bench_workdir bench
. "$(dirname "${BASH_SOURCE[0]}")/lib/material.sh"

for n in 1 2 3 4 5 6 7 8; do gen "$work/f$n.wav" 60 -20; done
files=("$work"/f?.wav)
echo "eight one-minute files on $(nproc) usable processors ($(taskset -pc $$ 2>/dev/null | sed 's/.*: *//'))"

# wall OPTIONS...: the wall seconds of one batch
wall() {
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e" -o "$work/time" "$exe" --process --quiet "$@" "${files[@]}" >"$work/out" 2>"$work/err" ||
    { echo "failed: $(cat "$work/err")" >&2; exit 1; }
  cat "$work/time"
}
wall >/dev/null   # the files into the page cache
defaults=() ones=() others=()
for _ in $(seq 1 "$pairs"); do
  ones+=("$(wall --jobs 1)")
  defaults+=("$(wall)")
  # shellcheck disable=SC2206
  [ -n "$also" ] && others+=("$(wall $also)")
done
python3 - "${#ones[@]}" "${ones[@]}" "${defaults[@]}" "${others[@]}" "$also" <<'PY'
import statistics, sys
n = int(sys.argv[1])
ones = [float(x) for x in sys.argv[2:2 + n]]
defaults = [float(x) for x in sys.argv[2 + n:2 + 2 * n]]
rest = sys.argv[2 + 2 * n:]
also = rest[-1]
others = [float(x) for x in rest[:-1]]
print("--jobs 1        median %.2f s  (%s)" % (statistics.median(ones), " ".join("%.2f" % x for x in ones)))
print("without --jobs  median %.2f s  (%s)" % (statistics.median(defaults), " ".join("%.2f" % x for x in defaults)))
ratio = statistics.median(d / o for d, o in zip(defaults, ones))
print("without --jobs / --jobs 1: median of the paired ratios %.2f (goal: at most 0.6)" % ratio)
if others:
    print("%-15s median %.2f s, paired ratio to --jobs 1 %.2f" % (also, statistics.median(others),
          statistics.median(a / o for a, o in zip(others, ones))))
PY
