#!/usr/bin/env bash
# Fuzzes every target below tests/fuzz/ for its share of SECONDS (default 600) under
# libFuzzer, AddressSanitizer and UBSan, and fails on any finding.
#   scripts/fuzz.sh [SECONDS]
# The clang build lives in build-fuzz/ (VOLUMARIZER_FUZZ_BUILD_DIR) and is reused; each
# target's working corpus (build-fuzz/corpus/<target>/) starts from the checked-in seeds
# of tests/fuzz/corpus/<target>/ and keeps what earlier runs found. An input that breaks
# a property or trips a sanitizer is saved in build-fuzz/findings/<target>/; add it to
# tests/fuzz/corpus/<target>/ once fixed, so that the ordinary tests replay it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VOLUMARIZER_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-600}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing (Debian package clang; scripts/volumarizer.sh installs it)" >&2
  exit 1
fi

# Per target: the largest input and the time one input may take.
declare -A max_len=([fuzz_chunkwalk]=4096 [fuzz_user_setups]=2048 [fuzz_user_setups_writer]=2200
                   [fuzz_process]=1024)
declare -A timeout=([fuzz_chunkwalk]=10 [fuzz_user_setups]=30 [fuzz_user_setups_writer]=10
                   [fuzz_process]=30)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOLUMARIZER_FUZZ=ON -DVOLUMARIZER_TESTS=OFF -DVOLUMARIZER_BENCH=OFF >/dev/null
fi
targets=()
for src in "$here"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
echo "fuzz.sh: building ${targets[*]} in $build"
cmake --build "$build" -j2 --target "${targets[@]}" >"$build/build.log" 2>&1 \
  || { tail -40 "$build/build.log" >&2; exit 1; }

share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=()
for t in "${targets[@]}"; do
  name="${t#fuzz_}"
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  cp -n "$here/tests/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  log="$build/$t.log"
  echo "fuzz.sh: $t for ${share} s (log: $log)"
  if "$build/$t" -max_total_time="$share" -max_len="${max_len[$t]:-4096}" \
       -timeout="${timeout[$t]:-30}" -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$log" | tr '\n' ' '
    echo
  else
    echo "fuzz.sh: $t FOUND A FAULT; the input is in $findings/" >&2
    grep -E "ERROR|property failed|runtime error|SUMMARY|Test unit written" "$log" | head -20 >&2 || true
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no finding in ${#targets[@]} targets, ${share} s each"
