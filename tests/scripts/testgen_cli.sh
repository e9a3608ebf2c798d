#!/usr/bin/env bash
# volumarizer --generate-tests [FOLDER]: the twenty sine test files without the dialogue,
# into the folder given or the current folder; a folder that cannot be written fails.
set -euo pipefail

exe="$(readlink -f "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vol_testgen_cli_XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "testgen_cli: $*" >&2; exit 1; }

check_set() {  # folder
  local count total
  count=$(find "$1" -maxdepth 1 -name 'ISO_Waves_*.wav' | wc -l)
  [ "$count" -eq 20 ] || fail "$1 holds $count test files, not 20"
  total=$(find "$1" -maxdepth 1 -name 'ISO_Waves_*.wav' -printf '%s\n' | awk '{s += $1} END {print s}')
  [ "$total" -eq 122523000 ] || fail "the set in $1 has $total bytes, not 122523000"
  [ "$(stat -c %s "$1/ISO_Waves_mono___16bit_44100.wav")" -eq 2117234 ] || fail "16-bit mono 44100 Hz size"
  for stem in mono___16bit stereo_16bit mono___24bit stereo_24bit; do
    for rate in 44100 48000 64000 88200 96000; do
      [ -f "$1/ISO_Waves_${stem}_${rate}.wav" ] || fail "missing ISO_Waves_${stem}_${rate}.wav"
    done
  done
}

# A folder given on the command line; one path per file on stdout.
mkdir "$work/given"
"$exe" --generate-tests "$work/given" >"$work/out.txt" || fail "exit code $? for a writable folder"
[ "$(wc -l <"$work/out.txt")" -eq 20 ] || fail "stdout does not name the twenty files"
check_set "$work/given"
rm -f "$work/given"/ISO_Waves_*.wav

# No folder: the current folder.
mkdir "$work/here"
(cd "$work/here" && "$exe" --generate-tests >/dev/null) || fail "exit code for the current folder"
check_set "$work/here"
rm -f "$work/here"/ISO_Waves_*.wav

# A folder that does not exist: exit code 1, the folder named on stderr, nothing listed
# as written and nothing created.
set +e
LC_ALL=C "$exe" --generate-tests "$work/missing" >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
[ "$code" -eq 1 ] || fail "exit code $code for a missing folder, not 1"
grep -q "^volumarizer: $work/missing: no such folder" "$work/err.txt" ||
  fail "stderr does not name the folder: $(cat "$work/err.txt")"
[ -s "$work/out.txt" ] && fail "files listed as written: $(head -n 3 "$work/out.txt")"
[ -e "$work/missing" ] && fail "the missing folder was created"
# A plain file where the folder should be: exit code 1, nothing listed as written.
touch "$work/plainfile"
set +e
LC_ALL=C "$exe" --generate-tests "$work/plainfile" >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
[ "$code" -eq 1 ] || fail "exit code $code for a plain file as folder, not 1"
[ -s "$work/out.txt" ] && fail "files listed as written into a plain file"
echo "testgen_cli: ok"
