#!/usr/bin/env bash
# Runs at once on one source: eight --process calls with WAV results and four with MP3
# results, started together, again and again (each round meets the copy of the last).
# Every call succeeds with a complete result under the copy's own name, no temporary file
# is left, and no call speaks of write-protection where nothing is write-protected. In one
# call the same copy name twice takes the letter name, without that word either.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
command -v lame >/dev/null || { echo "lame is missing (Debian package lame)" >&2; exit 1; }

python3 - "$dir/m.wav" <<'PY'
import math, struct, sys
rate, ch = 44100, 2
second = bytearray()
for i in range(rate):
    for c in range(ch):
        second += struct.pack('<h', int(round(9000 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate))))
data = bytes(second) * 6
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
sum=$(sha256sum <"$dir/m.wav")
complete() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
sys.exit(0 if len(d) > 44 and struct.unpack('<I', d[4:8])[0] == len(d) - 8 and struct.unpack('<I', d[40:44])[0] == len(d) - 44 else 1)
PY
}
others() { find "$dir" -maxdepth 1 -name 'm*' ! -name m.wav ! -name "$1" -printf '%f '; }

at_once() {   # ROUND N COPY OPTIONS...: N calls at once; each must print SOURCE -> COPY
  local round="$1" n="$2" copy="$3" i; shift 3
  local pids=()
  for i in $(seq 1 "$n"); do
    "$exe" --process --quiet --lang en "$@" "$dir/m.wav" >"$dir/o$i" 2>"$dir/e$i" & pids+=($!)
  done
  for i in $(seq 1 "$n"); do
    wait "${pids[$((i - 1))]}" || fail "$round, call $i: exit $? ($(cat "$dir/e$i"))"
    [ "$(cat "$dir/o$i")" = "$dir/m.wav -> $dir/$copy" ] || fail "$round, call $i: '$(cat "$dir/o$i")'"
    grep -qi "write-protect" "$dir/e$i" && fail "$round, call $i speaks of write-protection: $(cat "$dir/e$i")"
  done
  [ -z "$(find "$dir" -name '*.buf')" ] || fail "$round: temporary files stayed: $(find "$dir" -name '*.buf')"
  [ -z "$(others "$copy")" ] || fail "$round: other files appeared: $(others "$copy")"
  rm -f "$dir"/o* "$dir"/e*
}

for round in 1 2 3; do
  at_once "WAV round $round" 8 m---copy.WAV
  complete "$dir/m---copy.WAV" || fail "WAV round $round: the copy is not complete"
  [ "$(stat -c %s "$dir/m---copy.WAV")" -eq "$(stat -c %s "$dir/m.wav")" ] || fail "WAV round $round: wrong length"
done
rm -f "$dir/m---copy.WAV"
for round in 1 2; do
  at_once "MP3 round $round" 4 m--3copy.MP3 --output-format 3
  lame --quiet --decode "$dir/m--3copy.MP3" "$dir/check.wav" 2>/dev/null || fail "MP3 round $round: the result does not decode"
  [ "$(stat -c %s "$dir/check.wav")" -gt 1000000 ] || fail "MP3 round $round: the result is short"
  rm -f "$dir/check.wav"
done
rm -f "$dir/m--3copy.MP3"

# One call, the same copy name twice (at once with --jobs): the second takes the letter
# name, said as a name tried, not as write-protection.
run 0 --process --quiet --lang en --jobs 2 "$dir/m.wav" "$dir/m.wav"
printf '%s\n' "$dir/m.wav -> $dir/m---copy.WAV" "$dir/m.wav -> $dir/m-A-copy.WAV" | cmp -s - "$out" ||
  fail "one call: $(cat "$out")"
grep -qi "write-protect" "$err" && fail "one call speaks of write-protection: $(cat "$err")"
grep -qF "VOLUMARIZER tries other target filename." "$err" || fail "one call: the other name is not said: $(cat "$err")"
complete "$dir/m-A-copy.WAV" || fail "one call: the letter-name copy is not complete"

[ "$(sha256sum <"$dir/m.wav")" = "$sum" ] || fail "the source changed"
finish cli_runs_at_once
