#!/usr/bin/env bash
# Installs what is missing, builds, and then starts the program or runs every test.
#   scripts/volumarizer.sh run [FILE...]   install, build, open the window
#   scripts/volumarizer.sh test            install, build, run every test (CTest)
#   scripts/volumarizer.sh build           install and build only
#   scripts/volumarizer.sh desktop         the desktop entry only ("Open with", drops)
#   scripts/volumarizer.sh package         install, build, make the Debian package
#                                          build/volumarizer_VERSION_ARCH.deb (CPack)
#   scripts/volumarizer.sh test-asan       install, build with AddressSanitizer and UBSan in
#                                          build-asan/, run every test there
#   scripts/volumarizer.sh bench [ARGS]    install (ffmpeg and sox too, which the benchmark
#                                          compares with), build, run bench/process_bench.sh
#   scripts/volumarizer.sh windows         install mingw-w64 and Wine, build the Windows
#                                          program build-windows/volumarizer.exe
#   scripts/volumarizer.sh test-windows    the Windows build's tests under Wine, beside the
#                                          Linux program
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VOLUMARIZER_BUILD_DIR:-$here/build}"

packages=(build-essential cmake pkg-config libsdl2-dev zlib1g-dev console-setup-linux
          zenity lame libebur128-dev libsndfile1-dev libsoxr-dev libtag1-dev sox ffmpeg parallel xvfb xdotool imagemagick python3 libgtest-dev libgmock-dev libbenchmark-dev clang
          librsvg2-bin dpkg-dev desktop-file-utils appstream man-db groff-base bash-completion)

# The Windows build: the cross compiler (posix threads), Wine, the tools that fetch and
# unpack Debian's source packages of the libraries, and what the Wine tests use.
windows_packages=(cmake pkg-config dpkg-dev xz-utils bzip2 console-setup-linux
                  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
                  libutfcpp-dev googletest python3 xvfb xdotool imagemagick ffmpeg)

install_missing() {   # [PACKAGE...]: the given ones, else the Linux build's
  local missing=() wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${packages[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Another install (a second checkout's build, the desktop's updater) may hold the package
  # lock for a while: wait for it instead of failing.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

build_all() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)"
}

windows_build="${VOLUMARIZER_WINDOWS_BUILD_DIR:-$here/build-windows}"

# The libraries come from Debian's source packages, built once into a cache
# (scripts/mingw-libraries.sh); the program and its Windows tests into build-windows/.
build_windows() {
  local prefix
  prefix="$(bash "$here/scripts/mingw-libraries.sh")"
  VOLUMARIZER_MINGW_PREFIX="$prefix" cmake -S "$here" -B "$windows_build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVOLUMARIZER_TESTS=ON >/dev/null
  VOLUMARIZER_MINGW_PREFIX="$prefix" cmake --build "$windows_build" -j"$(nproc)"
}

# The desktop entry for "Open with" and for files dropped onto the launcher: the program
# takes each file as one argument (%F).
install_desktop_entry() {
  local data="${XDG_DATA_HOME:-$HOME/.local/share}"
  local apps="$data/applications" icons="$data/icons/hicolor/scalable/apps"
  mkdir -p "$apps" "$icons" || return 0
  cp "$here/data/volumarizer.svg" "$icons/volumarizer.svg"
  # The quoting of the desktop entry format: the path in double quotes; \, ", ` and $
  # escaped with a backslash, which the file's string rule doubles again; % doubled, as
  # it would otherwise begin a field code.
  local q="$build/volumarizer" line bs='\'
  q=${q//"$bs"/"$bs$bs$bs$bs"}
  q=${q//'"'/"$bs$bs\""}
  q=${q//'`'/"$bs$bs\`"}
  q=${q//'$'/"$bs$bs\$"}
  q=${q//'%'/%%}
  while IFS= read -r line; do
    case "$line" in
      *@EXEC@*) printf '%s"%s"%s\n' "${line%%@EXEC@*}" "$q" "${line#*@EXEC@}" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done <"$here/data/volumarizer.desktop" >"$apps/volumarizer.desktop"
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" 2>/dev/null
  return 0
}

cmd="${1:-run}"
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    install_missing
    build_all
    install_desktop_entry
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
  desktop)
    install_desktop_entry
    ;;
  package)
    install_missing
    build_all
    (cd "$build" && cpack -G DEB)
    ls "$build"/volumarizer_*.deb
    ;;
  bench)
    install_missing
    build_all
    exec bash "$here/bench/process_bench.sh" "$@" "$build/volumarizer"
    ;;
  test-asan)
    install_missing
    asan="${VOLUMARIZER_ASAN_BUILD_DIR:-$here/build-asan}"
    cmake -S "$here" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLUMARIZER_SANITIZE=ON \
      -DVOLUMARIZER_BENCH=OFF >/dev/null
    cmake --build "$asan" -j"$(nproc)"
    cd "$asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan.supp"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
      ctest --output-on-failure -j"$(nproc)" --timeout 1800 -E xvfb
    # Under a real X server SDL loads and unloads system libraries (X11, D-Bus) whose
    # memory LeakSanitizer can no longer name: those tests run without leak detection.
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1" \
      ctest --output-on-failure --timeout 1800 -R xvfb
    ;;
  windows)
    install_missing "${windows_packages[@]}"
    build_windows
    echo "The Windows program: $windows_build/volumarizer.exe (with fonts/ beside it)"
    ;;
  test-windows)
    install_missing
    install_missing "${windows_packages[@]}"
    build_all
    build_windows
    bash "$here/tests/windows/wine_tests.sh" "$windows_build" "$build/volumarizer"
    ;;
  *)
    echo "usage: $0 run [FILE...] | test | build | test-asan | desktop | package | bench [ARGS] | windows | test-windows" >&2
    exit 2
    ;;
esac
