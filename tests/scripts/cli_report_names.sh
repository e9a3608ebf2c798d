#!/usr/bin/env bash
# Names that are not UTF-8 or that hold control characters, through the command line's
# reports: every --report=json line is valid UTF-8 JSON (the output decoded strictly as
# UTF-8 and read by Python's json), a byte that is no UTF-8 stands as \u00XX of its value
# and the exact name is in the *_hex field beside it; a UTF-8 name stays as it is; on
# stdout a name with a newline is quoted, so that each file stays one line.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

python3 - "$dir/song.wav" <<'PY'
import math, struct, sys
rate, ch = 44100, 2
second = b''.join(struct.pack('<hh', int(9000 * math.sin(2 * math.pi * 440 * i / rate)), 0) for i in range(rate))
data = second * 6
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
    struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * 2, ch * 2, 16) + b'data' + struct.pack('<I', len(data)) + data)
PY
latin1=$'caf\xe9 t\xeate.wav'           # "café tête" written by a Latin-1 system
utf8=$'caf\xc3\xa9.wav'                 # "café" in UTF-8
newline=$'two\nlines.wav'
refused=$'r\xe9fus\xe9.wav'             # not a WAV inside: a failure line
for name in "$latin1" "$utf8" "$newline"; do cp "$dir/song.wav" "$dir/$name"; done
printf 'no wave' >"$dir/$refused"

# JSON: one line per file, in argument order; the failure too.
"$exe" --process --quiet --lang en --report=json "$dir/$latin1" "$dir/$utf8" "$dir/$newline" "$dir/$refused" \
  >"$out" 2>"$err"
[ $? -eq 1 ] || fail "json: exit code (one file fails): $(cat "$err")"
python3 - "$out" "$dir" <<'PY' || fail "json: $(cat "$out")"
import json, os, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-8')                      # strictly: any byte that is no UTF-8 fails
lines = text.split('\n')
assert lines[-1] == '' and len(lines) == 5, lines
objs = [json.loads(line) for line in lines[:-1]]
folder = sys.argv[2].encode()
def name(b): return folder + b'/' + b
expected = [name(b'caf\xe9 t\xeate.wav'), name(b'caf\xc3\xa9.wav'), name(b'two\nlines.wav'), name(b'r\xe9fus\xe9.wav')]
for o, want in zip(objs, expected):
    if 'source_hex' in o:
        assert bytes.fromhex(o['source_hex']) == want, o
        assert o['source'] == want.decode('latin-1'), o      # each stray byte as \u00XX
    else:
        assert o['source'].encode('utf-8') == want, o
assert objs[0]['ok'] and objs[0]['source'].endswith('/caf\u00e9 t\u00eate.wav'), objs[0]
assert os.path.isfile(bytes.fromhex(objs[0]['copy_hex'])), objs[0]      # the exact name of the copy
assert objs[1]['ok'] and 'source_hex' not in objs[1] and objs[1]['source'].endswith('/caf\u00e9.wav'), objs[1]
assert os.path.isfile(objs[1]['copy'].encode('utf-8')), objs[1]
assert objs[2]['ok'] and objs[2]['source'].endswith('/two\nlines.wav'), objs[2]
assert not objs[3]['ok'] and 'source_hex' in objs[3], objs[3]
PY
grep -q "\\\\u00e9" "$out" || fail "json: no \\u00e9 for the Latin-1 byte: $(cat "$out")"

# stdout: one line per file; a name with a newline in the shell's $'...' quoting.
rm -f "$dir"/*copy*
run 0 --process --quiet --lang en "$dir/$newline" "$dir/$utf8"
[ "$(wc -l <"$out")" -eq 2 ] || fail "stdout: not one line per file: $(cat "$out")"
printf '%s\n' "\$'$dir/two\\nlines.wav' -> \$'$dir/two\\nlines---copy.WAV'" "$dir/$utf8 -> $dir/caf"$'\xc3\xa9'"---copy.WAV" |
  cmp -s - "$out" || fail "stdout: $(cat "$out")"
[ -f "$dir/two"$'\n'"lines---copy.WAV" ] || fail "stdout: the copy of the name with a newline is missing"
finish cli_report_names
