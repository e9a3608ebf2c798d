#!/usr/bin/env bash
# Builds the chunk-walk fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) in a
# separate temporary build and runs it for a short while on a seed corpus of generated
# headers. Argument 1 (the program) is not needed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz_chunkwalk: clang++ is missing (Debian package clang)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vol_fuzz_XXXXXX")"
trap 'rm -rf "$work"' EXIT

CC=clang CXX=clang++ cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOLUMARIZER_FUZZ=ON -DVOLUMARIZER_TESTS=OFF -DVOLUMARIZER_BENCH=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target fuzz_chunkwalk -j2 >"$work/build.log" 2>&1 \
  || { tail -50 "$work/build.log" >&2; exit 1; }

# Seeds: a canonical header, one behind MUSIFILE, one with foreign chunks.
corpus="$work/corpus"
mkdir -p "$corpus"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
fmt16() { printf 'fmt '; le32 16; printf '\x01\x00\x02\x00'; le32 44100; le32 176400; printf '\x04\x00\x10\x00'; }
{ printf 'RIFF'; le32 1000; printf 'WAVE'; fmt16; printf 'data'; le32 441000; printf 'abcdefgh'; } >"$corpus/canonical"
{ printf 'MUSIFILE'; le32 16; printf 'xxxx'; cat "$corpus/canonical"; } >"$corpus/musifile"
{ printf 'RIFF'; le32 1000; printf 'WAVE'; printf 'LIST'; le32 3; printf 'abc';
  fmt16; printf 'fact'; le32 4; printf '1234'; printf 'data'; le32 441000; } >"$corpus/chunks"

UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$work/build/fuzz_chunkwalk" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
  -print_final_stats=1 "$corpus" 2>"$work/fuzz.log" || { tail -60 "$work/fuzz.log" >&2; exit 1; }
grep -E "^(stat::number_of_executed_units|Done)" "$work/fuzz.log" || tail -3 "$work/fuzz.log"
echo "fuzz_chunkwalk: no crash in ${seconds} s"
