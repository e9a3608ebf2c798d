#!/usr/bin/env bash
# Times `volumarizer --process` on a generated 10-minute 44.1 kHz 16-bit stereo file: the
# factory setup (no filter stage) and a user setup with HPF 100 and all twelve EQ bands.
# When ffmpeg is installed it runs its closest chain on the same file (high-pass, 12-band
# FIR equalizer, a slow compressor as leveler, a 3-band crossover with three compressors,
# a limiter, one thread) and prints the ratios of the wall times.
#
# usage: bench/process_bench.sh [--install-ffmpeg] [--hour] [--minutes N] [--repeat N] VOLUMARIZER
#   --install-ffmpeg  apt-get install ffmpeg first when it is missing (needs root)
#   --hour            also the peak memory of a run over a one-hour file
#   --repeat N        run every command N times, alternating, and keep the best wall time
#                     (and the best CPU time) of each: on a shared machine the best run is
#                     the one least disturbed
# VOLUMARIZER_KERNEL=plain|avx2|avx512 in the environment chooses the engine's build.
set -u
install_ffmpeg=0; hour=0; minutes=10; repeat=1; exe=""
while [ $# -gt 0 ]; do
  case "$1" in
    --install-ffmpeg) install_ffmpeg=1 ;;
    --hour) hour=1 ;;
    --minutes) shift; minutes="$1" ;;
    --repeat) shift; repeat="$1" ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) exe="$1" ;;
  esac
  shift
done
[ -x "$exe" ] || { echo "usage: $0 [--install-ffmpeg] [--hour] [--minutes N] [--repeat N] VOLUMARIZER" >&2; exit 2; }
exe=$(realpath "$exe")
work=$(mktemp -d "${TMPDIR:-/tmp}/volumarizer-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# gen PATH MINUTES: a programme-like signal (tones, noise, level changes of +-20 dB),
# built from 20 one-second pieces so that Python writes an hour in seconds.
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

# A user setups file with slot 1: HPF 100, all twelve EQ bands active, SLOW leveler,
# bands at -20 dB ratio 3, limiter at -1 dB.
setups() {
  python3 - "$1" <<'PY'
import struct, sys
rec = bytearray(120)
rec[0:30] = b'BENCH HPF100 EQ12'.ljust(30)
rec[30] = ord('3')
rec[31:35] = struct.pack('<f', 1.0)
rec[35] = 2
for b, (thr, rat) in enumerate([(36, 40), (44, 48), (52, 56)]):
    rec[thr:thr + 4] = struct.pack('<i', 3277)
    rec[rat:rat + 4] = struct.pack('<f', 3.0)
for off in (60, 61, 62, 63, 64, 65):
    rec[off] = 8
for off in (66, 70, 74):
    rec[off:off + 4] = struct.pack('<f', 1.0)
rec[78:82] = struct.pack('<i', 29204)
rec[82] = 8; rec[83] = 8
rec[84:88] = struct.pack('<f', 1.0)
rec[88:91] = bytes(3)
rec[91] = 100
gains = [3, -2, 2.5, -3, 1.5, -1, 2, -2.5, 3, -1.5, 2, 4]
for k, gdb in enumerate(gains):
    rec[92 + k] = int(0.1 + 2 * gdb + 40 + 1000) - 1000
rec[104] = 40; rec[105] = 40
rec[106:119] = b' ' * 13
rec[119] = 13
head = bytearray(250)
head[0] = 2
head[1:100] = b'/tmp/'.ljust(99)
open(sys.argv[1], 'wb').write(head + rec)
PY
}

# timed VAR LABEL CMD...: one run of a command; keeps the best wall seconds (t_VAR), the
# best CPU seconds, user + system (c_VAR), and the largest peak memory (m_VAR, kB)
timed() {
  local var="$1" label="$2"; shift 2
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "$label failed: $(cat "$work/err")" >&2; return 1; }
  read -r secs kb user sys <"$work/time"
  local cpu; cpu=$(python3 -c "print(round($user + $sys, 2))")
  local tv="t_$var" cv="c_$var" mv="m_$var"
  if [ -z "${!tv:-}" ] || python3 -c "import sys; sys.exit(0 if $secs < ${!tv} else 1)"; then
    printf -v "$tv" '%s' "$secs"; fi
  if [ -z "${!cv:-}" ] || python3 -c "import sys; sys.exit(0 if $cpu < ${!cv} else 1)"; then
    printf -v "$cv" '%s' "$cpu"; fi
  if [ -z "${!mv:-}" ] || [ "$kb" -gt "${!mv}" ]; then printf -v "$mv" '%s' "$kb"; fi
  labels[$var]="$label"
}
report() {
  local var="$1" tv="t_$1" cv="c_$1" mv="m_$1"
  printf '%-30s %7.2f s wall %7.2f s cpu %8d kB peak\n' "${labels[$var]}" "${!tv}" "${!cv}" "${!mv}"
}
declare -A labels

echo "generating a ${minutes}-minute 44.1 kHz 16-bit stereo file ..."
gen "$work/src.wav" "$minutes"
# Runs use a second processor when one is free: on a shared machine the load says how far
# the figures can be trusted.
echo "processors: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
setups "$work/setups"
audio_seconds=$(( ${minutes%.*} * 60 ))
echo "$("$exe" --version | tr '\n' ' ')"

if ! command -v ffmpeg >/dev/null 2>&1 && [ "$install_ffmpeg" -eq 1 ]; then
  echo "installing ffmpeg ..."
  apt-get install -y ffmpeg >/dev/null 2>&1 || echo "ffmpeg could not be installed" >&2
fi
have_ffmpeg=0
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=1
eq="entry(31,3);entry(63,-2);entry(125,2.5);entry(250,-3);entry(500,1.5);entry(1000,-1)"
eq="$eq;entry(2000,2);entry(4000,-2.5);entry(8000,3);entry(12000,-1.5);entry(16000,2);entry(20000,4)"
graph="[0:a]highpass=f=100,firequalizer=gain_entry='$eq',"
graph="$graph acompressor=threshold=-8dB:ratio=3:attack=400:release=6000,"
graph="$graph acrossover=split=250 5800[lo][mid][hi];"
graph="$graph [lo]acompressor=threshold=-20dB:ratio=3:knee=6:attack=20:release=250[l];"
graph="$graph [mid]acompressor=threshold=-20dB:ratio=3:knee=6:attack=5:release=150[m];"
graph="$graph [hi]acompressor=threshold=-20dB:ratio=3:knee=6:attack=1:release=80[h];"
graph="$graph [l][m][h]amix=inputs=3:normalize=0,alimiter=limit=0.89:attack=5:release=50[out]"

for round in $(seq "$repeat"); do
  timed copy "copy (cp)" cp "$work/src.wav" "$work/plain-copy.wav"
  timed factory "factory VOC_soft" "$exe" --process --quiet "$work/src.wav"
  timed hpf100 "hpf100+eq12 (user setup 1)" "$exe" --process --quiet --user-setup 1 --setup-file "$work/setups" "$work/src.wav"
  if [ "$have_ffmpeg" -eq 1 ]; then
    timed ffmpeg "ffmpeg chain (1 thread)" ffmpeg -nostdin -hide_banner -loglevel error -threads 1 \
      -filter_threads 1 -filter_complex_threads 1 -i "$work/src.wav" -filter_complex "$graph" \
      -map "[out]" -c:a pcm_s16le -y "$work/ffmpeg.wav"
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$repeat" -gt 1 ] && echo "best of $repeat runs each:"
report copy
report factory
report hpf100
echo "real-time factors: factory $(python3 -c "print(round($audio_seconds/$t_factory,1))")x," \
     "hpf100+eq12 $(python3 -c "print(round($audio_seconds/$t_hpf100,1))")x"
if [ "$have_ffmpeg" -eq 1 ]; then
  report ffmpeg
  echo "wall ratios to ffmpeg: factory $(python3 -c "print(round($t_factory/$t_ffmpeg,3))")" \
       "(target <= 0.12), hpf100+eq12 $(python3 -c "print(round($t_hpf100/$t_ffmpeg,3))") (target <= 0.25)"
  echo "cpu ratios to ffmpeg: factory $(python3 -c "print(round($c_factory/$c_ffmpeg,3))")," \
       "hpf100+eq12 $(python3 -c "print(round($c_hpf100/$c_ffmpeg,3))")"
else
  echo "ffmpeg is not installed: no ratios (run with --install-ffmpeg to install it)"
fi

if [ "$hour" -eq 1 ]; then
  echo "generating a one-hour file ..."
  gen "$work/hour.wav" 60
  /usr/bin/time -v "$exe" --process --quiet --user-setup 1 --setup-file "$work/setups" "$work/hour.wav" \
    >/dev/null 2>"$work/verbose"
  user=$(grep 'User time' "$work/verbose" | awk '{print $NF}')
  sys=$(grep 'System time' "$work/verbose" | awk '{print $NF}')
  echo "one hour, hpf100+eq12: peak memory $(grep 'Maximum resident' "$work/verbose" | awk '{print $NF}') kB," \
       "wall $(grep 'Elapsed (wall' "$work/verbose" | awk '{print $NF}'), cpu $(python3 -c "print(round($user + $sys, 2))") s"
fi
