#!/usr/bin/env bash
# The command line: usage, version, setup names, usage errors with exit code 2, and a
# clear sentence with exit code 1 when the window cannot open.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"

# expect_exit CODE ARGS...: runs the program and checks its exit code.
expect_exit() {
  local want="$1"; shift
  "$exe" "$@" >/tmp/cli_basic_out.$$ 2>/tmp/cli_basic_err.$$ </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "'$*' exited $got, expected $want"
}

expect_exit 0 --help
grep -q -- "--process" /tmp/cli_basic_out.$$ || fail "--help does not list --process"
grep -q -- "--generate-tests" /tmp/cli_basic_out.$$ || fail "--help does not list --generate-tests"

expect_exit 0 --version
grep -Eqx "volumarizer [0-9]+\.[0-9]+\.[0-9]+" /tmp/cli_basic_out.$$ ||
  fail "--version printed '$(cat /tmp/cli_basic_out.$$)'"

expect_exit 0 --list-setups
[ "$(wc -l </tmp/cli_basic_out.$$)" -eq 27 ] || fail "--list-setups did not print 27 names"
[ "$(head -n 1 /tmp/cli_basic_out.$$)" = "VOC_soft" ] || fail "--list-setups does not start with VOC_soft"

for args in "--bogus" "--help extra" "--version extra" "--list-setups extra" \
            "--generate-tests a b" "song.wav --help"; do
  # shellcheck disable=SC2086
  expect_exit 2 $args
  grep -q "volumarizer:" /tmp/cli_basic_err.$$ || fail "'$args' gave no error sentence"
  [ -s /tmp/cli_basic_out.$$ ] && fail "'$args' wrote to stdout"
done

# No display: the window program says why and ends with 1.
SDL_VIDEODRIVER=x11 DISPLAY= WAYLAND_DISPLAY= "$exe" >/dev/null 2>/tmp/cli_basic_err.$$ </dev/null
got=$?
[ "$got" -eq 1 ] || fail "without a display the program exited $got, expected 1"
grep -qi "window" /tmp/cli_basic_err.$$ || fail "no sentence about the window"

rm -f /tmp/cli_basic_out.$$ /tmp/cli_basic_err.$$
finish cli_basic
