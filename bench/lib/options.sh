# The benchmarks' command line and scratch folder. Source it.

# bench_options USAGE FORM... -- ARG...: reads a benchmark's command line into shell
# variables. A FORM "--name=var" is an option that takes a value into var; "--name:var=value"
# is a flag that sets var to value. The one argument that is not an option is the program,
# which must be executable; it lands in exe as an absolute path. Anything else ends the
# script with status 2 and the usage line "usage: SCRIPT USAGE VOLUMARIZER".
bench_options() {
  local usage="$1"; shift
  local forms=() arg form setting matched
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do forms+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  exe=""
  while [ $# -gt 0 ]; do
    arg="$1"; shift
    if [ "${arg#-}" = "$arg" ]; then exe="$arg"; continue; fi
    matched=0
    for form in "${forms[@]}"; do
      case "$form" in
        "$arg="*)
          [ $# -gt 0 ] || { echo "$arg needs a value" >&2; exit 2; }
          printf -v "${form#*=}" '%s' "$1"; shift; matched=1 ;;
        "$arg:"*)
          setting="${form#*:}"
          printf -v "${setting%%=*}" '%s' "${setting#*=}"; matched=1 ;;
      esac
      [ "$matched" -eq 1 ] && break
    done
    [ "$matched" -eq 1 ] || { echo "unknown option $arg" >&2; exit 2; }
  done
  [ -x "$exe" ] || { echo "usage: $0 $usage VOLUMARIZER" >&2; exit 2; }
  exe=$(realpath "$exe")
}

# bench_workdir NAME: a scratch folder of its own in $work (TMPDIR or /tmp), removed on exit.
bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/volumarizer-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
