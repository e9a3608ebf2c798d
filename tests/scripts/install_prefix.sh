#!/usr/bin/env bash
# `cmake --install` into a prefix of its own: the program, the desktop entry, the icons, the
# metainfo, the manual page and the completion, each checked as its tools check it.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/installed.sh"
build="$(dirname "$(readlink -f "$exe")")"

cmake --install "$build" --prefix "$dir/prefix" >"$out" 2>"$err" || fail "cmake --install: $(cat "$err")"
check_installation "$dir/prefix" "$exe"
finish install_prefix
