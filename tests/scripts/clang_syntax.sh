#!/usr/bin/env bash
# The fuzzing build (scripts/fuzz.sh) compiles the program's code with clang, the usual
# build with GCC: every source, the fuzz entry points included, must stay within what
# clang accepts (a GCC-only builtin once broke the fuzzing build unseen). Checked without
# generating code. clang++ comes with scripts/volumarizer.sh; without it the test fails
# and says so.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

if ! command -v clang++ >/dev/null 2>&1; then
  fail "clang++ is missing (Debian package clang; scripts/volumarizer.sh installs it)"
  finish clang_syntax
fi
sdl_flags=$(pkg-config --cflags sdl2 2>/dev/null) || sdl_flags="-I/usr/include/SDL2"

cd "$root" || exit 1
# shellcheck disable=SC2086  # the SDL flags are words
printf '%s\n' app/*.cpp audio/*.cpp batch/*.cpp engine/*.cpp info/*.cpp listening/*.cpp \
    panel/*.cpp platform/*.cpp settings/*.cpp setups/*.cpp testgen/*.cpp \
    tests/fuzz/fuzz_*.cpp tests/fuzz/*_target.cpp tests/fuzz/scratch.cpp |
  grep -v '_win\.cpp$' |   # the Windows build's own files (mingw-w64, scripts/volumarizer.sh windows)
  xargs -P "$(nproc)" -n 4 clang++ -std=c++17 -fsyntax-only -I"$root" -I"$root/tests" $sdl_flags \
    2>"$err" || fail "clang does not accept the sources: $(grep -m 5 'error' "$err")"

finish clang_syntax
