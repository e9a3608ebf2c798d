# Shared pieces of the command-line tests. Source it after `set -u`:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
# It takes the program from argument 1 (exe), makes a private folder (dir, removed at the
# end, write-protected files included) with out and err for the program's output, and
# counts failures.
exe="$1"
failures=0
dir=$(mktemp -d)
trap 'chmod -R u+w "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
out="$dir/out"; err="$dir/err"

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run CODE ARGS...: the program with its exit code checked; stdout in $out, stderr in $err.
run() {
  local want="$1"; shift
  "$exe" "$@" >"$out" 2>"$err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "'$*' exited $got, expected $want ($(cat "$err"))"
}

# finish NAME: the summary line and the exit code of the test.
finish() {
  [ "$failures" -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}

# sine_wav PATH CHANNELS RATE SECONDS: a 16-bit PCM source of a 440 Hz sine (550 Hz on the
# second channel) at about -8 dBFS.
sine_wav() {
  python3 - "$@" <<'PY'
import math, struct, sys
path, ch, rate, secs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
data = bytearray()
for i in range(int(rate * secs)):
    for c in range(ch):
        data += struct.pack('<h', int(round(12000 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate))))
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
}

# listing FOLDER: every file below FOLDER with its size and modification time, one a line.
listing() { find "$1" -printf '%P %s %T@\n' | sort; }
