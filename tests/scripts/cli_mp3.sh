#!/usr/bin/env bash
# --process with MP3: sources decoded by lame into a buffer of the run's own, results
# encoded at the output-format field's bit rate with the source's ID3v1 tag (not an APE
# tag holding GAIN), paths with blanks, quotes and a leading dash, two calls in one folder
# at once, and no working file left behind on any way out.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
command -v lame >/dev/null || { echo "lame is missing (Debian package lame)" >&2; exit 1; }

wav() {   # PATH CHANNELS SECONDS
  python3 - "$@" <<'PY'
import math, struct, sys
path, ch, secs = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rate = 44100
second = bytearray()   # 440 and 550 Hz repeat every second exactly
for i in range(rate):
    for c in range(ch):
        second += struct.pack('<h', int(round(9000 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate))))
data = bytes(second) * int(secs)
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
}
mp3() { wav "$1.src.wav" "$2" "$3" && lame --quiet -b 128 "$1.src.wav" "$1" && rm -f "$1.src.wav"; }
rates() {  # the bit rates of the MP3 frames of a file, one line each, counted
  python3 - "$1" <<'PY'
import sys
R = [0,32,40,48,56,64,80,96,112,128,160,192,224,256,320,0]; S = [44100,48000,32000,0]
d = open(sys.argv[1], 'rb').read(); i = 0; seen = {}
while i + 4 < len(d):
    if d[i] == 0xff and (d[i+1] & 0xfe) == 0xfa and R[d[i+2] >> 4] and S[(d[i+2] >> 2) & 3]:
        r = R[d[i+2] >> 4]; seen[r] = seen.get(r, 0) + 1
        i += 144 * r * 1000 // S[(d[i+2] >> 2) & 3] + ((d[i+2] >> 1) & 1); continue
    i += 1
print(' '.join('%d' % r for r in sorted(seen)))
PY
}
frames() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(); i=d.find(b'data'); print(struct.unpack('<I',d[i+4:i+8])[0]//(2*int(sys.argv[2])))" "$1" "$2"; }
leftovers() { find "$1" -name '*.buf' -o -name '000-VOLUMARIZER-*'; }

mp3 "$dir/song.mp3" 2 6
sum=$(sha256sum <"$dir/song.mp3")

# format 1: the WAV copy of the decoded MP3
run 0 --process --lang en "$dir/song.mp3"
grep -qx "$dir/song.mp3 -> $dir/song---copy.WAV" "$out" || fail "format 1: $(cat "$out")"

# format 3: only song--3copy.MP3 beside the source, 256 kbit/s, as long as the source
run 0 --process --lang en --output-format 3 "$dir/song.mp3"
grep -qx "$dir/song.mp3 -> $dir/song--3copy.MP3" "$out" || fail "format 3: $(cat "$out")"
[ "$(rates "$dir/song--3copy.MP3")" = "256" ] || fail "bit rates $(rates "$dir/song--3copy.MP3"), expected 256"
[ -e "$dir/song--3copy.WAV" ] && fail "the intermediate WAV stayed"
lame --quiet --decode "$dir/song.mp3" "$dir/d1.wav"; lame --quiet --decode "$dir/song--3copy.MP3" "$dir/d2.wav"
a=$(frames "$dir/d1.wav" 2); b=$(frames "$dir/d2.wav" 2)
[ $((a > b ? a - b : b - a)) -le 2257 ] || fail "decoded lengths $a and $b differ by more than lame's delay"
[ "$(sha256sum <"$dir/song.mp3")" = "$sum" ] || fail "the source changed"

# mono at format 9: 48 kbit/s
mp3 "$dir/mono.mp3" 1 4
run 0 --process --lang en --output-format 9 "$dir/mono.mp3"
[ "$(rates "$dir/mono--3copy.MP3")" = "48" ] || fail "mono format 9: $(rates "$dir/mono--3copy.MP3")"

# an ID3v1 tag of the source is appended; an APE tag holding GAIN is not
cp "$dir/song.mp3" "$dir/tagged.mp3"
python3 -c "import sys; open(sys.argv[1],'ab').write(b'TAG' + b'My Title'.ljust(30, b'\0') + b'\0' * 94 + b'\x0c')" "$dir/tagged.mp3"
run 0 --process --lang en --output-format 2 "$dir/tagged.mp3"
[ "$(tail -c 128 "$dir/tagged--3copy.MP3" | head -c 11)" = "TAGMy Title" ] || fail "no ID3v1 tag at the end of the result"
cp "$dir/song.mp3" "$dir/gain.mp3"
python3 -c "import sys; open(sys.argv[1],'ab').write(b'APETAGEX' + b'\0' * 24 + b'REPLAYGAIN_TRACK_GAIN\0-3 dB' + b'APETAGEX' + b'\0' * 24)" "$dir/gain.mp3"
run 0 --process --lang en --output-format 2 "$dir/gain.mp3"
grep -q APETAGEX "$dir/gain--3copy.MP3" && fail "an APE tag with GAIN was carried over"

# blanks, quotes and a leading dash, both ways, with "--" ending the options
mkdir -p "$dir/a b"
cp "$dir/song.mp3" "$dir/a b/-my \"odd\" song.mp3"
( cd "$dir/a b" && "$exe" --process --lang en --output-format 4 -- "-my \"odd\" song.mp3" >"$out" 2>"$err" ) ||
  fail "odd name: $(cat "$err")"
[ -s "$dir/a b/-my \"odd\" song--3copy.MP3" ] || fail "odd name: no result ($(cat "$out"))"
[ "$(rates "$dir/a b/-my \"odd\" song--3copy.MP3")" = "224" ] || fail "odd name: wrong rate"

# two calls on different MP3 files of one folder at the same time: both succeed
mp3 "$dir/p1.mp3" 2 20; mp3 "$dir/p2.mp3" 2 20
"$exe" --process --quiet --output-format 5 "$dir/p1.mp3" >"$dir/o1" 2>"$dir/e1" & pid=$!
"$exe" --process --quiet --output-format 5 "$dir/p2.mp3" >"$dir/o2" 2>"$dir/e2"; rc2=$?
wait $pid; rc1=$?
[ "$rc1" -eq 0 ] && [ "$rc2" -eq 0 ] || fail "concurrent calls: $rc1 $rc2 $(cat "$dir/e1" "$dir/e2")"
[ -s "$dir/p1--3copy.MP3" ] && [ -s "$dir/p2--3copy.MP3" ] || fail "concurrent calls: a result is missing"

# SIGTERM while lame decodes and while it encodes: the file fails, nothing is left. The
# signal is sent once the stage has begun (its working file is there), not after a fixed
# time, which on a loaded machine could fall before the program has started at all.
mp3 "$dir/long.mp3" 2 120
for stage in "000-VOLUMARIZER-MP3-BUFFER-*.WAV" "long--3copy.MP3.buf"; do
  "$exe" --process --quiet --output-format 3 "$dir/long.mp3" >"$out" 2>"$err" & pid=$!
  for _ in $(seq 600); do
    compgen -G "$dir/$stage" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  compgen -G "$dir/$stage" >/dev/null || fail "SIGTERM: the stage $stage was not seen"
  kill -TERM "$pid"; wait "$pid"; rc=$?
  [ "$rc" -eq 1 ] || fail "SIGTERM in stage $stage: exit $rc"
  [ -e "$dir/long--3copy.MP3" ] && fail "SIGTERM in stage $stage left a result"
done

[ -z "$(leftovers "$dir")" ] || fail "working files stayed: $(leftovers "$dir")"
finish cli_mp3
