#!/usr/bin/env bash
# The forms of the command line: short options, --option=value for every option with a
# value, --process --help, --help with the formats in the locale's language, "--", the
# window's --scale, the job count without --jobs, the overall progress line; a dry run
# writes nothing; --output-dir takes the copies (and the working files) out of a source
# folder that cannot be written.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
chmod 755 "$dir"

sine_wav "$dir/a.wav" 2 44100 3
sine_wav "$dir/b.wav" 1 48000 4

# ---- help and version -------------------------------------------------------------------
help() { env -u LC_ALL -u LC_MESSAGES -u LANG "$@" >"$out" 2>"$err" </dev/null; }
help "$exe" --help; cp "$out" "$dir/help"
help "$exe" -h
cmp -s "$out" "$dir/help" || fail "-h differs from --help"
help "$exe" --version; cp "$out" "$dir/version"
help "$exe" -V
cmp -s "$out" "$dir/version" || fail "-V differs from --version"
for text in "accepted files:" "WAV " "MP3 " "ending in .wav, .mp3, .flac, .ogg" "output formats (--output-format N):" \
            "2       MP3 NAME--3copy.MP3: 320 kbit/s stereo, 160 kbit/s mono" \
            "9       MP3 NAME--3copy.MP3: 96 kbit/s stereo, 48 kbit/s mono" \
            "1, wav  a copy in the source's format: NAME---copy.WAV" "--strip-metadata" "--scale N" "--dry-run" "--output-dir DIR" \
            "--option=value" "exit status:"; do
  grep -qF -- "$text" "$dir/help" || fail "--help lacks '$text'"
done
awk 'length > 79 { bad = 1 } END { exit bad }' "$dir/help" || fail "--help has lines over 79 characters"
# the language of the locale, as the messages have it; --lang before --help wins
help LANG=de_DE.UTF-8 "$exe" --help
grep -q "^Aufruf:" "$out" && grep -q "Ausgabeformate" "$out" && grep -qF "kbit/s Stereo" "$out" ||
  fail "--help under LANG=de_DE is not German: $(head -3 "$out")"
help LC_ALL=C LANG=de_DE.UTF-8 "$exe" --help
cmp -s "$out" "$dir/help" || fail "--help under LC_ALL=C is not the English text"
help LC_MESSAGES=de_AT.UTF-8 "$exe" --process --help
grep -q "^Optionen von --process:" "$out" || fail "--process --help under LC_MESSAGES=de_AT: $(head -3 "$out")"
help LANG=de_DE.UTF-8 "$exe" --process --lang en -h
grep -q "^options of --process:" "$out" || fail "--process --lang en -h: $(head -3 "$out")"
# --process --help: the options of --process (not the modes), exit 0, nothing processed
for form in "--process --help" "--process -h" "--process --quiet $dir/a.wav --help"; do
  # shellcheck disable=SC2086
  run 0 $form
  grep -q -- "--dry-run" "$out" && ! grep -q -- "--generate-tests" "$out" || fail "'$form': $(head -3 "$out")"
done
[ -e "$dir/a---copy.WAV" ] && fail "--process ... --help processed a file"

# ---- usage errors of the new forms --------------------------------------------------------
for args in "-v" "-x a.wav" "--quiet" "--process --quiet=1 $dir/a.wav" "--process --dry-run=yes $dir/a.wav" \
            "--process --report=xml $dir/a.wav" "--process --jobs=0 $dir/a.wav" "--process --jobs= $dir/a.wav" \
            "--process --loudness= $dir/a.wav" "--process --output-dir= $dir/a.wav" "--process -q $dir/a.wav" \
            "--scale 5" "--scale=0" "--scale" "--scale 2 --process $dir/a.wav" "$dir/a.wav --scale 2" "-h extra"; do
  # shellcheck disable=SC2086
  run 2 $args
  grep -q "^volumarizer: " "$err" || fail "'$args' gave no error sentence: $(cat "$err")"
  [ -s "$out" ] && fail "'$args' wrote to stdout"
done
[ -e "$dir/a---copy.WAV" ] && fail "a usage error processed a file"

# ---- --option=value is --option value -----------------------------------------------------
# Each pair runs once in each form; exit code, stdout (paths aside) and the copy's bytes agree.
same_forms() {  # CODE "SPACE FORM" "EQUALS FORM"
  local want="$1" a="$2" b="$3"
  rm -rf "$dir"/*---copy.WAV "$dir"/*--3copy.* "$dir/o1" "$dir/o2"
  # shellcheck disable=SC2086
  run "$want" --process --quiet ${a//@O@/$dir/o1} "$dir/a.wav"
  sed "s|$dir/o1|O|g" "$out" >"$dir/out1"; cat "$err" >"$dir/err1"
  local copy1; copy1=$(find "$dir" -name 'a---copy.WAV' -o -name 'a--3copy.MP3' | head -1)
  [ -n "$copy1" ] && mv "$copy1" "$dir/first.bin"
  # shellcheck disable=SC2086
  run "$want" --process --quiet ${b//@O@/$dir/o2} "$dir/a.wav"
  sed "s|$dir/o2|O|g" "$out" | cmp -s - "$dir/out1" || fail "'$b' printed $(cat "$out"), '$a' $(cat "$dir/out1")"
  cmp -s "$err" "$dir/err1" || fail "'$b' said $(cat "$err"), '$a' $(cat "$dir/err1")"
  local copy2; copy2=$(find "$dir" -name 'a---copy.WAV' -o -name 'a--3copy.MP3' | head -1)
  if [ -n "$copy1" ]; then
    [ -n "$copy2" ] && cmp -s "$copy2" "$dir/first.bin" || fail "'$b' wrote other bytes than '$a'"
  fi
}
same_forms 0 "--setup MUS_hard" "--setup=MUS_hard"
same_forms 0 "--output-format wav" "--output-format=wav"
same_forms 0 "--lang de --report" "--lang=de --report=text"
same_forms 0 "--loudness -20 --true-peak -2" "--loudness=-20 --true-peak=-2"
same_forms 0 "--jobs 2" "--jobs=2"
same_forms 0 "--output-dir @O@" "--output-dir=@O@"
same_forms 2 "--user-setup 3 --setup-file $dir/none" "--user-setup=3 --setup-file=$dir/none"
same_forms 2 "--user-setup 15" "--user-setup=15"
# a setup name with a blank, as one argument
run 0 --process --quiet --setup "BassDrum: general" "$dir/a.wav"; mv "$dir/a---copy.WAV" "$dir/first.bin"
run 0 --process --quiet --setup="bassdrum: GENERAL" "$dir/a.wav"
cmp -s "$dir/a---copy.WAV" "$dir/first.bin" || fail "--setup=\"bassdrum: GENERAL\" wrote other bytes"
# the window's --scale=N is --scale N (no display here: the window's own message, exit 1)
for form in "--scale 2" "--scale=2" "--scale 2 -- $dir/a.wav"; do
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$exe" $form >"$out" 2>"$err" </dev/null
  code=$?
  [ "$code" -eq 1 ] && grep -q "No window can be shown here" "$err" || fail "'$form' exited $code: $(cat "$err")"
done
# --generate-tests=FOLDER
mkdir "$dir/tests"
run 0 --generate-tests="$dir/tests"
[ "$(wc -l <"$out")" -eq 20 ] || fail "--generate-tests=FOLDER wrote $(wc -l <"$out") files"
rm -rf "$dir/tests"

# "--" ends the options: a file whose name begins with "-"
cp "$dir/b.wav" "$dir/-b.wav"
(cd "$dir" && "$exe" --process --quiet -- -b.wav) >"$out" 2>"$err" || fail "'-- -b.wav': $(cat "$err")"
[ "$(cat "$out")" = "-b.wav -> -b---copy.WAV" ] || fail "'-- -b.wav' printed $(cat "$out")"
rm -f "$dir/-b.wav" "$dir/-b---copy.WAV"

# ---- several files without --jobs: the bytes and the order of one job ---------------------
for n in 1 2 3 4 5 6; do cp "$dir/a.wav" "$dir/j$n.wav"; done
run 0 --process --quiet --jobs 1 "$dir"/j?.wav; cp "$out" "$dir/one"
for n in 1 2 3 4 5 6; do mv "$dir/j$n---copy.WAV" "$dir/one$n.bin"; done
run 0 --process --quiet "$dir"/j?.wav
cmp -s "$out" "$dir/one" || fail "without --jobs the lines were $(cat "$out")"
for n in 1 2 3 4 5 6; do cmp -s "$dir/one$n.bin" "$dir/j$n---copy.WAV" || fail "without --jobs j$n differs"; done
# held to one processor, too
if command -v taskset >/dev/null; then
  rm -f "$dir"/j?---copy.WAV
  taskset -c 0 "$exe" --process --quiet "$dir"/j?.wav >"$out" 2>"$err" || fail "on one processor: $(cat "$err")"
  cmp -s "$out" "$dir/one" || fail "on one processor the lines were $(cat "$out")"
fi
rm -f "$dir"/j?---copy.WAV "$dir"/one?.bin

# ---- the progress lines on a terminal ----------------------------------------------------
if command -v script >/dev/null 2>&1; then
  sine_wav "$dir/long.wav" 2 44100 60
  for n in 1 2 3; do cp "$dir/long.wav" "$dir/p$n.wav"; done
  script -qec "'$exe' --process --lang en '$dir/p1.wav' '$dir/p2.wav' '$dir/p3.wav'" /dev/null >"$dir/tty" 2>&1
  tr '\r' '\n' <"$dir/tty" >"$dir/lines"
  grep -Eq '^ *[0-9]+% \[[= ]+\] .*\| all: [0-3]/3 files, ' "$dir/lines" ||
    fail "no overall progress beside the file's: $(head -c 400 "$dir/lines")"
  grep -q "^$dir/p3.wav -> $dir/p3---copy.WAV" "$dir/lines" || fail "the result lines are missing under the progress"
  script -qec "'$exe' --process --lang en '$dir/p1.wav'" /dev/null >"$dir/tty" 2>&1
  tr '\r' '\n' <"$dir/tty" | grep -q "all:" && fail "an overall progress line for one file"
  grep -q "elapsed" "$dir/tty" || fail "one file: no progress line"
  script -qec "'$exe' --process --quiet '$dir/p1.wav' '$dir/p2.wav'" /dev/null >"$dir/tty" 2>&1
  grep -q "%" "$dir/tty" && fail "a progress line with --quiet"
  rm -f "$dir"/p?.wav "$dir"/p?---copy.WAV "$dir/long.wav"
else
  echo "cli_forms: 'script' (bsdutils) is missing: the progress lines are not checked"
fi

# ---- a dry run writes nothing ------------------------------------------------------------
mkdir -p "$dir/dry" "$dir/temp"
cp "$dir/a.wav" "$dir/b.wav" "$dir/dry/"
cp "$dir/a.wav" "$dir/dry/a---copy.WAV.buf"   # a left-over buffer stays as it is
before=$(listing "$dir/dry")
TEMP="$dir/temp" run 0 --process --lang en --dry-run --report "$dir/dry/a.wav" "$dir/dry/b.wav"
[ "$(listing "$dir/dry")" = "$before" ] || fail "the dry run changed the folder: $(listing "$dir/dry")"
grep -qx "$dir/dry/a.wav -> $dir/dry/a---copy.WAV (dry run, not written)" "$out" || fail "dry run: $(cat "$out")"
[ "$(grep -c "^  result: .* LUFS" "$out")" -eq 2 ] || fail "dry run: no result figures: $(cat "$out")"
TEMP="$dir/temp" run 0 --process --quiet --dry-run --report=json --loudness -18 --output-format 5 \
  --output-dir "$dir/dry/new" "$dir/dry/a.wav"
[ "$(listing "$dir/dry")" = "$before" ] || fail "the dry run with a target changed the folder: $(listing "$dir/dry")"
python3 - "$out" "$dir/dry/new/a--3copy.MP3" <<'PY' || fail "dry run with a target: $(cat "$out")"
import json, sys
r = json.loads(open(sys.argv[1]).read())
assert r["ok"] and r["dry_run"] and r["copy"] == sys.argv[2], r
assert abs(r["result_loudness"]["integrated_lufs"] + 18) <= 0.5 and r["result_loudness"]["true_peak_dbtp"] <= -1.0, r
PY
# the same figures as a run that writes
run 0 --process --quiet --report=json --loudness -18 --output-dir "$dir/dry/written" "$dir/dry/a.wav"
python3 - "$out" <<'PY' || fail "the dry run measured otherwise than the run"
import json, sys
r = json.loads(open(sys.argv[1]).read())
assert abs(r["result_loudness"]["integrated_lufs"] + 18) <= 0.5, r
PY
if command -v lame >/dev/null; then
  lame --quiet "$dir/a.wav" "$dir/dry/song.mp3"
  before=$(listing "$dir/dry")
  TEMP="$dir/temp" run 0 --process --quiet --dry-run "$dir/dry/song.mp3"
  [ "$(listing "$dir/dry")" = "$before" ] || fail "the dry run of an MP3 changed the folder: $(listing "$dir/dry")"
  [ -z "$(ls -A "$dir/temp")" ] || fail "the dry run of an MP3 left $(ls "$dir/temp")"
fi

# ---- the output folder for a source folder that cannot be written ------------------------
mkdir -p "$dir/archive" "$dir/outside"
cp "$dir/a.wav" "$dir/b.wav" "$dir/archive/"
command -v lame >/dev/null && lame --quiet "$dir/b.wav" "$dir/archive/c.mp3"
command -v sox >/dev/null && sox "$dir/a.wav" "$dir/archive/d.flac"
chmod 755 "$dir/archive"; chmod 644 "$dir/archive"/*
as_user=()
if [ "$(id -u)" -ne 0 ]; then
  chmod 555 "$dir/archive"
elif command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  # root ignores permissions: the runs go as nobody, for whom the archive is read-only
  chown nobody "$dir/outside"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  echo "cli_forms: skipped the read-only source folder: running as root without setpriv or the user nobody"
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  before=$(listing "$dir/archive")
  "${as_user[@]}" "$exe" --process --quiet --lang en "$dir/archive/a.wav" >"$out" 2>"$err"
  [ $? -eq 1 ] && grep -q "^volumarizer: $dir/archive/a.wav: " "$err" ||
    fail "a read-only folder without --output-dir: $(cat "$err")"
  files=("$dir/archive/a.wav" "$dir/archive/b.wav")
  [ -e "$dir/archive/c.mp3" ] && files+=("$dir/archive/c.mp3")
  [ -e "$dir/archive/d.flac" ] && files+=("$dir/archive/d.flac")
  "${as_user[@]}" "$exe" --process --quiet --lang en --output-dir "$dir/outside/new/deeper" "${files[@]}" >"$out" 2>"$err" ||
    fail "--output-dir for a read-only folder: $(cat "$err")"
  grep -qx "$dir/archive/a.wav -> $dir/outside/new/deeper/a---copy.WAV" "$out" || fail "--output-dir: $(cat "$out")"
  grep -qx "$dir/archive/b.wav -> $dir/outside/new/deeper/b---copy.WAV" "$out" || fail "--output-dir: $(cat "$out")"
  [ -e "$dir/archive/c.mp3" ] && { grep -qx "$dir/archive/c.mp3 -> $dir/outside/new/deeper/c---copy.WAV" "$out" ||
    fail "--output-dir, MP3 source: $(cat "$out")"; }
  [ -e "$dir/archive/d.flac" ] && { grep -qx "$dir/archive/d.flac -> $dir/outside/new/deeper/d---copy.flac" "$out" ||
    fail "--output-dir, FLAC source: $(cat "$out")"; }
  [ "$(listing "$dir/archive")" = "$before" ] || fail "the read-only folder changed: $(listing "$dir/archive")"
  [ "$(find "$dir/outside/new/deeper" -type f | wc -l)" -eq "${#files[@]}" ] ||
    fail "the output folder holds more than the copies: $(ls "$dir/outside/new/deeper")"
  # the same bytes as a copy made beside the source
  cp "$dir/archive/b.wav" "$dir/beside.wav"
  run 0 --process --quiet "$dir/beside.wav"
  cmp -s "$dir/beside---copy.WAV" "$dir/outside/new/deeper/b---copy.WAV" || fail "--output-dir wrote other bytes"
  chmod 755 "$dir/archive"
fi
# an output folder that is a file
run 1 --process --quiet --lang en --output-dir "$dir/a.wav" "$dir/b.wav"
grep -qx "volumarizer: $dir/a.wav: not a folder" "$err" || fail "--output-dir FILE: $(cat "$err")"

finish cli_forms
