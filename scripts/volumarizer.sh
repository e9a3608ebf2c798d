#!/usr/bin/env bash
# Installs what is missing, builds, and then starts the program or runs every test.
#   scripts/volumarizer.sh run [FILE...]   install, build, open the window
#   scripts/volumarizer.sh test            install, build, run every test (CTest)
#   scripts/volumarizer.sh build           install and build only
#   scripts/volumarizer.sh test-asan       install, build with AddressSanitizer and UBSan in
#                                          build-asan/, run every test there
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VOLUMARIZER_BUILD_DIR:-$here/build}"

packages=(build-essential cmake pkg-config libsdl2-dev zlib1g-dev console-setup-linux
          zenity lame xvfb xdotool imagemagick python3 libgtest-dev libgmock-dev libbenchmark-dev clang)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build_all() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)"
}

cmd="${1:-run}"
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    install_missing
    build_all
    exec "$build/volumarizer" "$@"
    ;;
  test)
    install_missing
    build_all
    cd "$build"
    ctest --output-on-failure -j"$(nproc)" --timeout 900
    ;;
  build)
    install_missing
    build_all
    ;;
  test-asan)
    install_missing
    asan="${VOLUMARIZER_ASAN_BUILD_DIR:-$here/build-asan}"
    cmake -S "$here" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLUMARIZER_SANITIZE=ON \
      -DVOLUMARIZER_BENCH=OFF >/dev/null
    cmake --build "$asan" -j"$(nproc)"
    cd "$asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
      ctest --output-on-failure -j"$(nproc)" --timeout 1800 -E xvfb_smoke
    # Under a real X server SDL loads and unloads system libraries (X11, D-Bus) whose
    # memory LeakSanitizer can no longer name: that one test runs without leak detection.
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1" \
      ctest --output-on-failure --timeout 1800 -R xvfb_smoke
    ;;
  *)
    echo "usage: $0 run [FILE...] | test | build | test-asan" >&2
    exit 2
    ;;
esac
