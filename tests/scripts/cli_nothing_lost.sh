#!/usr/bin/env bash
# Nothing is lost, whatever happens to a --process run: two runs on one source, a
# left-over buffer that is a link to the source, a header that claims more data than the
# file holds, names that collide in one call or that
# the open flow refuses, signals in the middle of a run, paths that are no readable file.
# Each case: the source's hash unchanged, no file under a final name that is not
# complete, the message and the exit code.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

wav() {   # PATH SECONDS [FORMAT_TAG]
  python3 - "$@" <<'PY'
import math, struct, sys
path, secs = sys.argv[1], int(sys.argv[2])
tag = int(sys.argv[3]) if len(sys.argv) > 3 else 1
rate, ch = 44100, 2
second = bytearray()
for i in range(rate):
    for c in range(ch):
        second += struct.pack('<h', int(round(9000 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate))))
data = bytes(second) * secs
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, tag, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
}
complete() {  # a result whose header agrees with its length
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
sys.exit(0 if len(d) > 44 and struct.unpack('<I', d[4:8])[0] == len(d) - 8 and struct.unpack('<I', d[40:44])[0] == len(d) - 44 else 1)
PY
}
no_buffers() { [ -z "$(find "$dir" -name '*.buf')" ] || fail "$1: a buffer stayed: $(find "$dir" -name '*.buf')"; }

wav "$dir/long.wav" 600
wav "$dir/song.wav" 6
long_sum=$(sha256sum <"$dir/long.wav"); song_sum=$(sha256sum <"$dir/song.wav")

# 1. two runs on one 10-minute source at once: both finish, the copy is complete
"$exe" --process --quiet "$dir/long.wav" >"$dir/o1" 2>"$dir/e1" & pid=$!
sleep 0.2
"$exe" --process --quiet "$dir/long.wav" >"$dir/o2" 2>"$dir/e2"; rc2=$?
wait $pid; rc1=$?
[ "$rc1" -eq 0 ] && [ "$rc2" -eq 0 ] || fail "1: two runs exited $rc1 and $rc2: $(cat "$dir/e1" "$dir/e2")"
complete "$dir/long---copy.WAV" || fail "1: the copy is not complete"
[ "$(stat -c %s "$dir/long---copy.WAV")" -eq "$(stat -c %s "$dir/long.wav")" ] || fail "1: the copy has the wrong length"
[ "$(sha256sum <"$dir/long.wav")" = "$long_sum" ] || fail "1: the source changed"
no_buffers 1

# 2. a left-over buffer that links to the read-only source: the link goes, the source stays
cp "$dir/song.wav" "$dir/ro.wav"; chmod 444 "$dir/ro.wav"; ro_sum=$(sha256sum <"$dir/ro.wav")
ln -s "$dir/ro.wav" "$dir/ro---copy.WAV.buf"
run 0 --process --lang en "$dir/ro.wav"
complete "$dir/ro---copy.WAV" || fail "2: no complete copy beside a symlinked buffer"
[ "$(sha256sum <"$dir/ro.wav")" = "$ro_sum" ] || fail "2: the source changed through a symlinked buffer"
rm -f "$dir/ro---copy.WAV"
# ... and a hard link that cannot be deleted (write-protected) stops the run with its message
ln "$dir/ro.wav" "$dir/ro---copy.WAV.buf"
run 1 --process --lang en "$dir/ro.wav"
grep -q "^volumarizer: $dir/ro.wav: Failure: WAV buffer-file couldn't be deleted: $dir/ro---copy.WAV.buf" "$err" ||
  fail "2: hard link: $(cat "$err")"
[ "$(sha256sum <"$dir/ro.wav")" = "$ro_sum" ] || fail "2: the source changed through a hard-linked buffer"
[ -e "$dir/ro---copy.WAV" ] && fail "2: a copy appeared beside a buffer that stays"
rm -f "$dir/ro---copy.WAV.buf"

# 3. a header that claims more data than the file holds: the file is processed as far as it
#    goes, with a notice, and its copy is complete and holds every whole frame that is
#    there, however little that is
python3 - "$dir/song.wav" "$dir/claims.wav" "$dir/cut.wav" <<'PY'
import struct, sys
src = open(sys.argv[1], 'rb').read()
head = src[:40] + struct.pack('<I', 1999888000)
open(sys.argv[2], 'wb').write(head + src[44:44 + 52964 - 44])
cut = src[:40] + struct.pack('<I', 44100 * 4 * 20) + src[44:]   # claims 20 s, holds 6 s
open(sys.argv[3], 'wb').write(cut)
PY
run 0 --process --lang en "$dir/claims.wav"
grep -qi "incomplete" "$err" || fail "3: claims: no notice: $(cat "$err")"
complete "$dir/claims---copy.WAV" || fail "3: the copy of a file that claims 2 GB is not complete"
[ "$(stat -c %s "$dir/claims---copy.WAV")" -eq $((44 + 52920)) ] ||
  fail "3: the copy of a file that claims 2 GB does not hold the frames that are there"
run 0 --process --lang en "$dir/cut.wav"
grep -qi "incomplete" "$err" || fail "3: no notice for a cut file: $(cat "$err")"
complete "$dir/cut---copy.WAV" || fail "3: the copy of a cut file is not complete"
[ "$(stat -c %s "$dir/cut---copy.WAV")" -le "$(stat -c %s "$dir/song.wav")" ] || fail "3: the copy is longer than what was there"
no_buffers 3

# 5. names: one copy name twice in a call takes the letter name; names the open flow refuses
cp "$dir/song.wav" "$dir/take.wav"; cp "$dir/song.wav" "$dir/take.WAV"
run 0 --process --lang en "$dir/take.wav" "$dir/take.WAV"
printf '%s\n' "$dir/take.wav -> $dir/take---copy.WAV" "$dir/take.WAV -> $dir/take-A-copy.WAV" | cmp -s - "$out" ||
  fail "5: same copy name twice: $(cat "$out")"
complete "$dir/take---copy.WAV" && complete "$dir/take-A-copy.WAV" || fail "5: a letter-name copy is not complete"
mkdir -p "$dir/sub"; cp "$dir/song.wav" "$dir/sub/ab"
wav "$dir/float.wav" 6 3
cp "$dir/song.wav" "$dir/song---copy.WAV"
for case in "sub/ab|not an audio file" "song---copy.WAV|File has probably been processed already." \
            "float.wav|Format isn't PCM"; do
  name=${case%%|*}; reason=${case#*|}
  run 1 --process --lang en "$dir/$name"
  grep -qF "volumarizer: $dir/$name: $reason" "$err" || fail "5: $name: $(cat "$err")"
done
[ -e "$dir/su---copy.WAV" ] || [ -e "$dir/sub/a---copy.WAV" ] && fail "5: a name without an extension was processed"
[ -e "$dir/song---copy---copy.WAV" ] || [ -e "$dir/float---copy.WAV" ] && fail "5: a refused file was processed"

# 6. signals in the middle of a run; paths that are no readable file
for sig in TERM HUP INT; do
  "$exe" --process --quiet "$dir/long.wav" >"$out" 2>"$err" & pid=$!
  # the signal as soon as the run writes its buffer: ten minutes take well under a second
  for _ in $(seq 1 500); do
    [ -n "$(find "$dir" -name 'long---copy.WAV*.buf')" ] && break
    sleep 0.005
  done
  kill -"$sig" "$pid"; wait "$pid"; rc=$?
  [ "$rc" -eq 1 ] || fail "6: SIG$sig: exit $rc"
  no_buffers "6: SIG$sig"
  complete "$dir/long---copy.WAV" || fail "6: SIG$sig: the older copy was damaged"
done
mkfifo "$dir/pipe.wav"; mkdir "$dir/folder.wav"
run 1 --process --lang en "$dir/pipe.wav" "$dir/folder.wav" "$dir/none.wav"
grep -qF "volumarizer: $dir/pipe.wav: not a regular file" "$err" || fail "6: FIFO: $(cat "$err")"
grep -qF "volumarizer: $dir/folder.wav: is a folder" "$err" || fail "6: folder: $(cat "$err")"
grep -qF "volumarizer: $dir/none.wav: not found" "$err" || fail "6: missing: $(cat "$err")"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  cp "$dir/song.wav" "$dir/secret.wav"; chmod 600 "$dir/secret.wav"; chmod 755 "$dir"
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$exe" --process --lang en "$dir/secret.wav" >"$out" 2>"$err"
  grep -qF "volumarizer: $dir/secret.wav: permission denied" "$err" || fail "6: unreadable: $(cat "$err")"
fi

[ "$(sha256sum <"$dir/song.wav")" = "$song_sum" ] || fail "song.wav changed"
finish cli_nothing_lost
