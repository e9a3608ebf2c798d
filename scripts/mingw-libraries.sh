#!/usr/bin/env bash
# Builds the libraries of the Windows program for mingw-w64 from Debian's own source
# packages, once: the sources come through apt-get source with a source list and apt state
# of this build's own (the machine's configuration stays as it is), from the archive and
# suites the machine's own sources name; the static libraries are installed into one prefix
# and reused by every later build.
#   scripts/mingw-libraries.sh            prints the prefix when everything is built
# The cache is ${VOLUMARIZER_MINGW_CACHE:-~/.cache/volumarizer-mingw}.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VOLUMARIZER_MINGW_CACHE:-$HOME/.cache/volumarizer-mingw}"
prefix="$cache/x86_64-w64-mingw32"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
export VOLUMARIZER_MINGW_PREFIX="$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""

# Source packages in build order (each needs only those before it).
libraries=(zlib libogg flac libvorbis opus libsndfile libsoxr taglib libebur128 libsdl2)

log() { echo "mingw-libraries: $*" >&2; }

# One deb-src line for the machine's own Debian archive and release: the first archive and
# suite of its sources (deb822 or one-line form), so that the sources are those of the
# release the machine runs. Security and update suites are left out: their sources are not
# served everywhere the archive is.
source_lines() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { if (uri != "" && suite != "" && types ~ /(^| )deb( |$)/) exit; types = uri = suite = key = ""; next }
      { field = $1; sub(/:$/, "", field);
        if (field == "Types") { $1 = ""; types = $0 }
        else if (field == "URIs") uri = $2
        else if (field == "Suites") suite = $2
        else if (field == "Signed-By") key = $2 }
      END { if (uri != "" && suite != "" && types ~ /(^| )deb( |$)/)
              printf "deb-src%s %s %s main\n", (key != "" ? " [signed-by=" key "]" : ""), uri, suite }' "$f"
  done | head -1
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[ \t]*deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/deb-src \1\2 \3 main/p' "$f"
  done
}

apt_options() {
  local a="$cache/apt"
  printf '%s\n' -o "Dir::Etc::SourceList=$a/sources.list" -o "Dir::Etc::SourceParts=$a/sources.list.d" \
    -o "Dir::State::Lists=$a/lists" -o "Dir::Cache=$a/cache" -o "Dir::State::status=/var/lib/dpkg/status"
  [ "$(id -u)" -eq 0 ] && printf '%s\n' -o APT::Sandbox::User=root
  return 0
}

fetch_sources() {
  local a="$cache/apt"
  mkdir -p "$a/lists/partial" "$a/cache/archives/partial" "$a/sources.list.d" "$cache/src"
  source_lines | head -1 >"$a/sources.list.new"
  [ -s "$a/sources.list.new" ] || { log "no Debian archive found in /etc/apt"; exit 1; }
  mv "$a/sources.list.new" "$a/sources.list"
  local opts
  mapfile -t opts < <(apt_options)
  log "source indexes"
  apt-get "${opts[@]}" -qq update
  (cd "$cache/src" && apt-get "${opts[@]}" -qq source "$@" >/dev/null)
}

# The unpacked source folder of a package (apt-get source applied Debian's patches).
source_dir() {
  local dsc
  dsc="$(ls "$cache/src/$1"_*.dsc 2>/dev/null | sort -V | tail -1)"
  [ -n "$dsc" ] || return 1
  local version upstream
  version="$(sed -n 's/^Version: //p' "$dsc")"
  upstream="${version#*:}"; upstream="${upstream%-*}"
  local d
  for d in "$cache/src/"*"-$upstream"; do [ -d "$d" ] && { echo "$d"; return 0; }; done
  return 1
}

cmake_build() {   # cmake_build NAME SOURCE_DIR [--target T] [cmake options...]
  local name="$1" src="$2"; shift 2
  local target=()
  if [ "${1:-}" = "--target" ]; then target=(--target "$2"); shift 2; fi
  local b="$cache/build/$name"
  rm -rf "$b"; mkdir -p "$b"
  cmake -S "$src" -B "$b" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >"$b.log" 2>&1 ||
    { tail -30 "$b.log" >&2; return 1; }
  cmake --build "$b" -j"$jobs" "${target[@]}" >>"$b.log" 2>&1 || { tail -40 "$b.log" >&2; return 1; }
  if [ ${#target[@]} -eq 0 ]; then
    cmake --install "$b" >>"$b.log" 2>&1 || { tail -20 "$b.log" >&2; return 1; }
  else
    install_zlib "$src" "$b"
  fi
}

configure_build() {   # configure_build NAME SOURCE_DIR [configure options...]
  local name="$1" src="$2"; shift 2
  local b="$cache/build/$name"
  rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared \
     --enable-static CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
     AR=x86_64-w64-mingw32-gcc-ar-posix RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix "$@" \
     >"$b.log" 2>&1) || { tail -30 "$b.log" >&2; return 1; }
  make -C "$b" -j"$jobs" >>"$b.log" 2>&1 || { tail -40 "$b.log" >&2; return 1; }
  make -C "$b" install >>"$b.log" 2>&1 || { tail -20 "$b.log" >&2; return 1; }
}

# A static library's users must not ask for its functions from a DLL: the define that
# says so goes into its pkg-config file.
static_cflags() {   # static_cflags NAME DEFINE
  sed -i "/^Cflags:/ s/\$/ $2/" "$prefix/lib/pkgconfig/$1.pc"
}

pc_file() {   # pc_file NAME DESCRIPTION VERSION LIBS: a pkg-config file for the prefix
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: %s\nDescription: %s\nVersion: %s\nLibs: -L${libdir} %s\nCflags: -I${includedir}\n' \
    "$prefix" "$1" "$2" "${3:-0}" "$4" >"$prefix/lib/pkgconfig/$1.pc"
}

install_zlib() {   # the static zlib of a zlibstatic build, with its header and pkg-config file
  local src="$1" b="$2"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$b/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$src/zlib.h" "$b/zconf.h" "$prefix/include/"
  pc_file zlib "zlib compression library" "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")" -lz
}

build_one() {
  local name="$1" src
  src="$(source_dir "$name")" || { log "no source of $name"; return 1; }
  log "building $name ($(basename "$src"))"
  case "$name" in
    zlib)
      # Debian's zlib source leaves out the win32 folder, which the DLL needs: the static
      # library alone is built and installed under the name every finder looks for.
      cmake_build zlib "$src" --target zlibstatic
      ;;
    libogg) cmake_build "$name" "$src" -DINSTALL_DOCS=OFF ;;
    flac)
      cmake_build "$name" "$src" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
        -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
      static_cflags flac -DFLAC__NO_DLL
      ;;
    libvorbis) cmake_build "$name" "$src" ;;
    opus)
      # The release's CMake files are incomplete; its configure script is the maintained way.
      configure_build "$name" "$src" --disable-doc --disable-extra-programs \
        --disable-stack-protector ;;
    libsndfile)
      cmake_build "$name" "$src" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
        -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_REGTEST=OFF -DINSTALL_MANPAGES=OFF \
        -DCMAKE_C_FLAGS=-DFLAC__NO_DLL ;;
    libsoxr)
      cmake_build "$name" "$src" -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTS=OFF
      # its build writes no pkg-config file for Windows
      pc_file soxr "The SoX Resampler library" "${src##*-}" -lsoxr
      ;;
    taglib)
      # Debian's TagLib source takes the UTF-8 headers from libutfcpp-dev, as its own build does.
      cmake_build "$name" "$src" -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DWITH_ZLIB=ON \
        -DCMAKE_CXX_FLAGS=-I/usr/include/utf8cpp
      static_cflags taglib -DTAGLIB_STATIC
      ;;
    libebur128) cmake_build "$name" "$src" -DENABLE_TESTS=OFF ;;
    libsdl2)
      cmake_build "$name" "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL2_DISABLE_SDL2MAIN=OFF ;;
  esac
}

main() {
  mkdir -p "$prefix" "$cache/stamps"
  # Builds of other checkouts wait for this one (and reuse what it built).
  exec 9>"$cache/lock"
  flock 9
  local missing=() name
  for name in "${libraries[@]}"; do
    [ -f "$cache/stamps/$name" ] || missing+=("$name")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local unpacked=()
    for name in "${missing[@]}"; do source_dir "$name" >/dev/null || unpacked+=("$name"); done
    [ ${#unpacked[@]} -eq 0 ] || fetch_sources "${unpacked[@]}"
    for name in "${libraries[@]}"; do
      [ -f "$cache/stamps/$name" ] && continue
      build_one "$name"
      basename "$(source_dir "$name")" >"$cache/stamps/$name"
    done
  fi
  echo "$prefix"
}

main "$@"
