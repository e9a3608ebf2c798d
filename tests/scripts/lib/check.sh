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
