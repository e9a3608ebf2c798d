#!/usr/bin/env bash
# lame that says "done" without having done it, and lame ended by a signal: a stand-in
# for lame (a script on PATH) that decodes onto a full medium (the WAV header it finishes
# claims all the samples, the file holds part of them, the exit code is 0), that encodes
# nothing or a few bytes or half the frames and still ends with 0, and that is still
# encoding when SIGTERM arrives. Each time the file fails with its reason, nothing carries
# a result's name and no working file stays.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
command -v lame >/dev/null || { echo "lame is missing (Debian package lame)" >&2; exit 1; }

mkdir -p "$dir/bin" "$dir/audio"
real_lame="$(command -v lame)"
cat >"$dir/bin/lame" <<SH
#!/usr/bin/env bash
# The stand-in: FAKE_LAME says what it does; the last argument is the file it writes.
out="\${@: -1}"
case "\${FAKE_LAME:-}" in
  full-disk)   # the samples only partly written, the header finished with all of them
    python3 - "\$out" <<'PY'
import struct, sys
rate, ch, frames = 44100, 2, 44100 * 8
claimed = frames * ch * 2
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + claimed) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' +
    struct.pack('<I', claimed) + bytes(claimed // 3))
PY
    exit 0 ;;
  nothing) exit 0 ;;
  few-bytes) printf 'ID3' >"\$out"; exit 0 ;;
  half) "$real_lame" "\$@" && python3 -c "import os,sys; os.truncate(sys.argv[1], os.path.getsize(sys.argv[1]) // 2)" "\$out"; exit 0 ;;
  slow) : >"$dir/lame.started"; sleep 60; exit 0 ;;
  *) exec "$real_lame" "\$@" ;;
esac
SH
chmod +x "$dir/bin/lame"
export PATH="$dir/bin:$PATH"

wav() {   # PATH SECONDS
  python3 - "$@" <<'PY'
import math, struct, sys
path, secs = sys.argv[1], int(sys.argv[2])
rate, ch = 44100, 2
second = b''.join(struct.pack('<hh', int(9000 * math.sin(2 * math.pi * 440 * i / rate)), 0) for i in range(rate))
data = second * secs
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
}
wav "$dir/audio/song.wav" 8
"$real_lame" --quiet -b 128 "$dir/audio/song.wav" "$dir/audio/song.mp3"
wav_sum=$(sha256sum <"$dir/audio/song.wav"); mp3_sum=$(sha256sum <"$dir/audio/song.mp3")
leftovers() { find "$dir/audio" -name '*.buf' -o -name '000-VOLUMARIZER-*' -o -name '*copy*'; }

# 1. A decode onto a full medium: refused as a failed decode, no copy, nothing blamed on
#    the source.
FAKE_LAME=full-disk run 1 --process --lang en "$dir/audio/song.mp3"
grep -qF "volumarizer: $dir/audio/song.mp3: Failure: decoding MP3: the result is incomplete" "$err" ||
  fail "1: full-disk decode: $(cat "$err")"
grep -qi -e "check the source file" -e "File incomplete" "$err" && fail "1: the source was blamed: $(cat "$err")"
[ -z "$(leftovers)" ] || fail "1: left behind: $(leftovers)"

# 2. An encode that leaves no complete MP3 although lame ends with 0.
for mode in nothing few-bytes half; do
  FAKE_LAME=$mode run 1 --process --lang en --output-format 3 "$dir/audio/song.wav"
  grep -qF "volumarizer: $dir/audio/song.wav: Failure: MP3-output not successful: lame's result is incomplete" "$err" ||
    fail "2: $mode: $(cat "$err")"
  [ -z "$(leftovers)" ] || fail "2: $mode left behind: $(leftovers)"
done
# ... while a real encode gives the result
run 0 --process --lang en --output-format 3 "$dir/audio/song.wav"
[ -s "$dir/audio/song--3copy.MP3" ] || fail "2: no result from the real lame"
rm -f "$dir/audio/song--3copy.MP3"

# 3. SIGTERM while lame encodes: the interruption is reported, nothing is left.
rm -f "$dir/lame.started"
FAKE_LAME=slow "$exe" --process --lang en --output-format 3 "$dir/audio/song.wav" >"$out" 2>"$err" & pid=$!
for _ in $(seq 1 600); do [ -e "$dir/lame.started" ] && break; sleep 0.05; done
[ -e "$dir/lame.started" ] || fail "3: lame was not started"
kill -TERM "$pid"; wait "$pid"; rc=$?
[ "$rc" -eq 1 ] || fail "3: exit $rc after SIGTERM"
grep -qF "volumarizer: $dir/audio/song.wav: Interrupt by user." "$err" || fail "3: $(cat "$err")"
grep -q "ended with code" "$err" && fail "3: reported as lame's failure: $(cat "$err")"
[ -z "$(leftovers)" ] || fail "3: left behind: $(leftovers)"

[ "$(sha256sum <"$dir/audio/song.wav")" = "$wav_sum" ] || fail "the WAV source changed"
[ "$(sha256sum <"$dir/audio/song.mp3")" = "$mp3_sum" ] || fail "the MP3 source changed"
finish cli_lame_faults
