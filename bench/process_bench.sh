#!/usr/bin/env bash
# Every comparison of a processing run, in one go, on a generated 10-minute 44.1 kHz
# 16-bit stereo file (tones, noise and level changes of +-20 dB):
#   - ours against ffmpeg's closest chain on one thread (high-pass, 12-band FIR equalizer,
#     a slow compressor as leveler, a 3-band crossover with three compressors, a limiter),
#     with the factory setup and with a user setup of HPF 100 and all twelve EQ bands;
#   - ours against a plain `sox` copy of the same file (the floor of reading and writing);
#   - all the processors this program may use against one (the first of them);
#   - the plain build of the engine's inner loops against the best one (HPF + EQ);
#   - the window's START run against `--process` on the same file, in a real window under
#     Xvfb: the run (from the moment its output exists until the copy has its name) and
#     the whole way from the click on START (with the sweep of the envelope before it);
#   - with --hour, the peak memory of runs over a one-hour file.
# Each round runs every command once, in the same order, so that the commands compared
# run side by side; the figures are medians over the rounds, each ratio the median of the
# rounds' ratios. Hold the script to the processors to measure on (taskset -c ...).
#
# usage: bench/process_bench.sh [--rounds N] [--minutes N] [--hour] [--no-window] VOLUMARIZER
# Needs python3, ffmpeg, sox, and for the window Xvfb and xdotool
# (scripts/volumarizer.sh bench installs them, builds and runs this).
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib/options.sh"
rounds=5; minutes=10; hour=0; with_window=1
bench_options "[--rounds N] [--minutes N] [--hour] [--no-window]" --rounds=rounds \
  --minutes=minutes --hour:hour=1 --no-window:with_window=0 -- "$@"
fail() { echo "process_bench: $*" >&2; exit 1; }
for tool in python3 ffmpeg sox; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/volumarizer.sh bench installs it)"
done
if [ "$with_window" -eq 1 ]; then
  . "$here/../tests/scripts/lib/xvfb.sh"
  need_tools "xvfb xdotool" Xvfb xdotool
  xvfb_frame   # $work, an X server, and everything removed on exit
else
  bench_workdir bench
fi

# gen PATH MINUTES: programme-like material (tones, noise, level changes of +-20 dB), built
# from 20 one-second pieces so that Python writes an hour in seconds.
gen() {
  python3 - "$1" "$2" <<'PY'
import array, math, random, struct, sys
path, minutes = sys.argv[1], float(sys.argv[2])
rate, ch = 44100, 2
random.seed(7)
pieces = []
for p in range(20):
    level = 10 ** (random.uniform(-26, -3) / 20) * 32000
    f1, f2 = random.choice([55, 110, 220, 330]), random.choice([880, 1760, 3520, 7040])
    a = array.array('h')
    for i in range(rate):
        env = 0.5 + 0.5 * math.sin(2 * math.pi * 3 * i / rate)
        l = level * (0.6 * math.sin(2 * math.pi * f1 * i / rate) + 0.25 * env * math.sin(2 * math.pi * f2 * i / rate) + 0.15 * random.uniform(-1, 1))
        r = level * (0.5 * math.sin(2 * math.pi * f1 * 1.01 * i / rate) + 0.3 * env * math.sin(2 * math.pi * f2 * 0.99 * i / rate) + 0.2 * random.uniform(-1, 1))
        a.append(max(-32768, min(32767, int(l)))); a.append(max(-32768, min(32767, int(r))))
    pieces.append(a.tobytes())
seconds = int(minutes * 60)
data_len = seconds * rate * ch * 2
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + data_len) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', data_len))
    order = [random.randrange(20) for _ in range(seconds)]
    for k in order:
        f.write(pieces[k])
PY
}

# timed NAME CMD...: one run; its wall seconds join $work/t.NAME, its peak memory (kB)
# $work/m.NAME. The files the command before wrote are on the disk first: their write-back
# would otherwise fall into this command's time (ours makes its copy durable, the others
# leave it to the system).
timed() {
  local name="$1"; shift
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" </dev/null ||
    fail "$name failed: $(cat "$work/err")"
  read -r secs kb <"$work/time"
  echo "$secs" >>"$work/t.$name"
  echo "$kb" >>"$work/m.$name"
}

# The window: the program opens the file, START is clicked; the run lasts from the moment
# its output exists until the copy has its name. Appends to t.window_run and t.window_start.
window_round() {
  rm -f "$work"/take---copy.WAV*
  start_program() {
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TEMP="$work" HOME="$work" "$exe" "$work/take.wav" \
      </dev/null >"$work/program.log" 2>&1 &
    prog_pid=$!
  }
  await_window start_program "$work/program.log" 60
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local scale=$((WIDTH / 800))
  sleep 5   # the source's envelope is read and its notice has blinked out
  local click buffer copy
  sync
  click=$(date +%s.%N)
  xdotool mousemove $((X + 760 * scale)) $((Y + 83 * scale)) mousedown 1 sleep 0.15 mouseup 1
  xdotool mousemove $((X + 300 * scale)) $((Y + 300 * scale))
  for _ in $(seq 1 3000); do ls "$work"/take---copy.WAV*.buf >/dev/null 2>&1 && break; sleep 0.005; done
  buffer=$(date +%s.%N)
  for _ in $(seq 1 60000); do [ -e "$work/take---copy.WAV" ] && break; sleep 0.005; done
  copy=$(date +%s.%N)
  [ -e "$work/take---copy.WAV" ] || fail "the window's run made no copy: $(cat "$work/program.log")"
  cmp -s "$work/take---copy.WAV" "$work/process-copy.WAV" ||
    fail "the window's copy differs from the one of --process"
  python3 -c "print($copy - $buffer)" >>"$work/t.window_run"
  python3 -c "print($copy - $click)" >>"$work/t.window_start"
  kill -TERM "$prog_pid" 2>/dev/null
  wait "$prog_pid" 2>/dev/null
  prog_pid=""
}

echo "generating a ${minutes}-minute 44.1 kHz 16-bit stereo file ..."
gen "$work/src.wav" "$minutes"
cp "$work/src.wav" "$work/take.wav"
python3 "$here/../tests/scripts/lib/eq_setups.py" "$work/setups"
eqargs=(--user-setup 1 --setup-file "$work/setups")
one=$(python3 -c "import os; print(min(os.sched_getaffinity(0)))")
echo "processors: $(nproc) ($(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0)))))")); one processor: $one"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$exe" --version | tr '\n' ' '; echo
best=$("$exe" --version | sed -n 's/^engine build: //p')

eq="entry(31,3);entry(63,-2);entry(125,2.5);entry(250,-3);entry(500,1.5);entry(1000,-1)"
eq="$eq;entry(2000,2);entry(4000,-2.5);entry(8000,3);entry(12000,-1.5);entry(16000,2);entry(20000,4)"
graph="[0:a]highpass=f=100,firequalizer=gain_entry='$eq',"
graph="$graph acompressor=threshold=-8dB:ratio=3:attack=400:release=6000,"
graph="$graph acrossover=split=250 5800[lo][mid][hi];"
graph="$graph [lo]acompressor=threshold=-20dB:ratio=3:knee=6:attack=20:release=250[l];"
graph="$graph [mid]acompressor=threshold=-20dB:ratio=3:knee=6:attack=5:release=150[m];"
graph="$graph [hi]acompressor=threshold=-20dB:ratio=3:knee=6:attack=1:release=80[h];"
graph="$graph [l][m][h]amix=inputs=3:normalize=0,alimiter=limit=0.89:attack=5:release=50[out]"

for round in $(seq "$rounds"); do
  echo "round $round of $rounds ..."
  timed sox sox "$work/src.wav" "$work/sox-copy.wav"
  timed ffmpeg ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 \
    -filter_complex_threads 1 -i "$work/src.wav" -filter_complex "$graph" -map "[out]" \
    -c:a pcm_s16le -y "$work/ffmpeg.wav"
  timed factory "$exe" --process --quiet "$work/src.wav"
  mv "$work/src---copy.WAV" "$work/process-copy.WAV"
  [ "$with_window" -eq 1 ] && window_round
  timed factory_one taskset -c "$one" "$exe" --process --quiet "$work/src.wav"
  timed eq "$exe" --process --quiet "${eqargs[@]}" "$work/src.wav"
  timed eq_one taskset -c "$one" "$exe" --process --quiet "${eqargs[@]}" "$work/src.wav"
  timed eq_plain env VOLUMARIZER_KERNEL=plain "$exe" --process --quiet "${eqargs[@]}" "$work/src.wav"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$hour" -eq 1 ]; then
  echo "generating a one-hour file ..."
  gen "$work/hour.wav" 60
  timed hour_factory "$exe" --process --quiet "$work/hour.wav"
  timed hour_eq "$exe" --process --quiet "${eqargs[@]}" "$work/hour.wav"
fi

python3 - "$work" "$rounds" "$minutes" "$best" "$with_window" "$hour" <<'PY'
import os, statistics, sys
work, rounds, minutes, best, window, hour = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5] == '1', sys.argv[6] == '1'
def series(name, kind='t'):
    p = os.path.join(work, kind + '.' + name)
    return [float(v) for v in open(p).read().split()] if os.path.exists(p) else []
def median(name):
    s = series(name)
    return statistics.median(s) if s else float('nan')
n = os.cpu_count()
procs = len(os.sched_getaffinity(0))
rows = [('sox', 'sox copy (the floor of reading and writing)'),
        ('ffmpeg', "ffmpeg's chain, one thread"),
        ('factory', 'factory setup, %d processors' % procs),
        ('factory_one', 'factory setup, 1 processor'),
        ('eq', 'HPF 100 + 12 EQ, %d processors' % procs),
        ('eq_one', 'HPF 100 + 12 EQ, 1 processor'),
        ('eq_plain', 'HPF 100 + 12 EQ, plain build, %d processors' % procs)]
if window:
    rows += [('window_run', "window's START run (output to copy)"),
             ('window_start', "window, click on START to copy")]
print()
print('%-48s %9s %9s %9s' % ('medians of %d rounds (%g minutes of audio)' % (rounds, minutes), 'wall s', 'min', 'max'))
for key, label in rows:
    s = series(key)
    if s:
        print('%-48s %9.3f %9.3f %9.3f' % (label, statistics.median(s), min(s), max(s)))
def ratio(a, b):
    x, y = series(a), series(b)
    k = min(len(x), len(y))
    return statistics.median([x[i] / y[i] for i in range(k)]) if k else float('nan')
print()
print('%-48s %9s %12s' % ('ratios (median of the rounds\' ratios)', '', 'target'))
lines = [('factory / ffmpeg chain', ratio('factory', 'ffmpeg'), 'at most 0.10'),
         ('HPF + EQ / ffmpeg chain', ratio('eq', 'ffmpeg'), 'at most 0.12'),
         ('factory / sox copy', ratio('factory', 'sox'), ''),
         ('HPF + EQ / sox copy', ratio('eq', 'sox'), ''),
         ('factory, all / one processor', ratio('factory', 'factory_one'), 'at most 0.45'),
         ('HPF + EQ, all / one processor', ratio('eq', 'eq_one'), 'at most 0.30'),
         ('HPF + EQ, plain / %s build' % best, ratio('eq_plain', 'eq'), 'at most 3')]
if window:
    lines += [("window's START run / --process", ratio('window_run', 'factory'), 'at most 1.5'),
              ('window, click to copy / --process', ratio('window_start', 'factory'), '')]
for label, value, target in lines:
    print('%-48s %9.3f %12s' % (label, value, target))
print('real-time factors: factory %.0fx, HPF + EQ %.0fx' % (minutes * 60 / median('factory'), minutes * 60 / median('eq')))
if hour:
    for key, label in [('hour_factory', 'factory'), ('hour_eq', 'HPF + EQ')]:
        t, m = series(key), series(key, 'm')
        print('one hour, %s: %.2f s, peak memory %.1f MiB (target under 64 MiB)' % (label, t[0], m[0] / 1024))
PY
