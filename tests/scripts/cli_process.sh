#!/usr/bin/env bash
# --process: results beside the sources with one stdout line each, the source never
# changed, exit codes 0/1/2, messages as "volumarizer: FILE: reason", MP3 output refused
# plainly without lame, --quiet silent, setup options.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

# wav PATH CHANNELS RATE BITS SECONDS: a sine source
wav() {
  python3 - "$@" <<'PY'
import math, struct, sys
path, ch, rate, bits, secs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
b = bits // 8
amp = 12000 * (256 if bits == 24 else 1)
frames = int(rate * secs)
data = bytearray()
for i in range(frames):
    for c in range(ch):
        v = int(round(amp * math.sin(2 * math.pi * (440 + 110 * c) * i / rate)))
        data += v.to_bytes(b, 'little', signed=True)
hdr = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + \
      struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * b, ch * b, bits) + b'data' + struct.pack('<I', len(data))
open(path, 'wb').write(hdr + data)
PY
}


wav "$dir/a.wav" 2 44100 16 6
wav "$dir/b.wav" 1 48000 24 6
sum_a=$(sha256sum <"$dir/a.wav"); sum_b=$(sha256sum <"$dir/b.wav")

# two files: two lines on stdout, nothing on stderr when not a terminal
run 0 --process "$dir/a.wav" "$dir/b.wav"
printf '%s\n' "$dir/a.wav -> $dir/a---copy.WAV" "$dir/b.wav -> $dir/b---copy.WAV" | cmp -s - "$out" ||
  fail "stdout was '$(cat "$out")'"
[ -s "$err" ] && fail "stderr not empty: $(cat "$err")"
[ "$(sha256sum <"$dir/a.wav")" = "$sum_a" ] || fail "a.wav changed"
[ "$(sha256sum <"$dir/b.wav")" = "$sum_b" ] || fail "b.wav changed"
ls "$dir"/*.buf >/dev/null 2>&1 && fail "a .buf file stayed"
# the copy: same size as the source here, canonical header with the finished lengths
python3 - "$dir/a.wav" "$dir/a---copy.WAV" <<'PY' || fail "a---copy.WAV header"
import struct, sys
src, cp = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
assert cp[:4] == b'RIFF' and cp[8:16] == b'WAVEfmt ' and cp[36:40] == b'data'
assert struct.unpack('<I', cp[4:8])[0] == len(cp) - 8
assert struct.unpack('<I', cp[40:44])[0] == len(cp) - 44
assert cp[20:36] == src[20:36]
assert len(cp) - 44 <= struct.unpack('<I', src[40:44])[0]
PY

# a second run replaces the older copy with the same bytes
cp "$dir/a---copy.WAV" "$dir/first.bin"
run 0 --process --quiet --output-format wav "$dir/a.wav"
cmp -s "$dir/a---copy.WAV" "$dir/first.bin" || fail "a second run gave other bytes"

# a setup by name (case ignored) changes the result; a slot of the setups file too
run 0 --process --setup SOPRANO_SOFT "$dir/a.wav"
cmp -s "$dir/a---copy.WAV" "$dir/first.bin" && fail "--setup Soprano_Soft gave the factory bytes"
cp "$dir/a---copy.WAV" "$dir/soprano.bin"
run 0 --process --setup "mus_hard" "$dir/a.wav"
cmp -s "$dir/a---copy.WAV" "$dir/soprano.bin" && fail "--setup MUS_hard gave the Soprano_Soft bytes"

# a failing file among good ones: reported, skipped, exit 1
printf 'not a wav file at all' >"$dir/bad.wav"
run 1 --process --lang en "$dir/bad.wav" "$dir/b.wav"
grep -q "^volumarizer: $dir/bad.wav: " "$err" || fail "no error line for bad.wav: $(cat "$err")"
grep -q "^$dir/b.wav -> $dir/b---copy.WAV\$" "$out" || fail "b.wav not processed after bad.wav"
[ -e "$dir/bad---copy.WAV" ] && fail "bad.wav got a copy"
run 1 --process --lang en "$dir/missing.wav"
grep -q "^volumarizer: $dir/missing.wav: .*not found" "$err" || fail "missing file: $(cat "$err")"

# MP3 output without lame is refused plainly, nothing is written
rm -f "$dir/a--3copy.WAV" "$dir/a--3copy.MP3"
mkdir -p "$dir/nolame"
PATH="$dir/nolame" run 1 --process --lang en --output-format 5 "$dir/a.wav"
grep -q "^volumarizer: $dir/a.wav: LAME.EXE not found.  Creating MP3 not possible." "$err" ||
  fail "MP3 output without lame: $(cat "$err")"
ls "$dir"/a--3copy* >/dev/null 2>&1 && fail "MP3 output without lame left a file"

# usage errors
for args in "--process" "--process --setup" "--process --setup NoSuchSetup $dir/a.wav" \
            "--process --user-setup 15 $dir/a.wav" "--process --user-setup x $dir/a.wav" \
            "--process --output-format 10 $dir/a.wav" "--process --lang fr $dir/a.wav" \
            "--process --bogus $dir/a.wav" "--process --user-setup 3 --setup-file $dir/none $dir/a.wav" \
            "--process --setup VOC_hard --user-setup 2 $dir/a.wav"; do
  # shellcheck disable=SC2086
  run 2 $args
  grep -q "^volumarizer: " "$err" || fail "'$args' gave no error sentence"
  [ -s "$out" ] && fail "'$args' wrote to stdout"
done

# the progress line only on a terminal, never with --quiet
if command -v script >/dev/null 2>&1; then
  script -qec "'$exe' --process '$dir/a.wav'" /dev/null >"$dir/tty" 2>&1
  grep -q "%" "$dir/tty" || fail "no progress line on a terminal"
  script -qec "'$exe' --process --quiet '$dir/a.wav'" /dev/null >"$dir/tty" 2>&1
  grep -q "%" "$dir/tty" && fail "a progress line with --quiet"
fi

finish cli_process
