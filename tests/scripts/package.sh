#!/usr/bin/env bash
# The Debian package that `scripts/volumarizer.sh package` makes with CPack: its listing
# (dpkg-deb -c), its dependencies, and its contents checked as an installation; where the
# tests run as root, installed, run on a generated file and removed again.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/installed.sh"
build="$(dirname "$(readlink -f "$exe")")"

(cd "$build" && cpack -G DEB -B "$dir/package") >"$out" 2>"$err" || fail "cpack: $(cat "$out" "$err")"
deb=$(find "$dir/package" -maxdepth 1 -name 'volumarizer_*.deb')
[ -n "$deb" ] || { fail "no package in $(ls "$dir/package")"; finish package; }

# the listing: the installation's files below /usr, nothing else
dpkg-deb -c "$deb" >"$dir/listing" || fail "dpkg-deb -c failed"
awk '$1 !~ /^d/ { print $6 }' "$dir/listing" | sed 's|^\./usr/||' | sort >"$dir/listed"
installed_files | sort | cmp -s - "$dir/listed" || fail "the package holds $(tr '\n' ' ' <"$dir/listed")"
grep -q ' root/root .* \./usr/bin/volumarizer$' "$dir/listing" || fail "the program does not belong to root"
grep -q '^-rwxr-xr-x .*\./usr/bin/volumarizer$' "$dir/listing" || fail "the program is not executable for all"

# the control fields: the libraries it links, the font, SDL2 (opened at run time), lame, zenity
# (libebur128 is no longer among them: the program measures loudness as it does, and only
# the tests link it, to hold the figures to its own)
[ "$(dpkg-deb -f "$deb" Package)" = volumarizer ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$("$exe" --version | sed -n 's/^volumarizer //p')" ] ||
  fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libc6 libstdc++6 libsdl2-2.0-0 console-setup-linux lame zenity; do
  echo "$depends" | tr ',' '\n' | awk '{ print $1 }' | grep -qxF "$need" || fail "Depends lacks $need: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] && [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Description or Maintainer"

# the contents, unpacked, as an installation
dpkg-deb -x "$deb" "$dir/unpacked" || fail "dpkg-deb -x failed"
check_installation "$dir/unpacked/usr" "$exe"

# installed on this machine, used, removed: only as root, only where no volumarizer is
# installed already, and one checkout at a time
if [ "$(id -u)" -ne 0 ]; then
  echo "package: not installed here (the tests do not run as root)"
elif dpkg-query -W -f='${Status}' volumarizer 2>/dev/null | grep -q "ok installed" || [ -e /usr/bin/volumarizer ]; then
  echo "package: not installed here (a volumarizer is installed on this machine already)"
else
  exec 9>/run/lock/volumarizer-package-test.lock
  flock 9
  trap 'apt-get -qq -o DPkg::Lock::Timeout=600 purge -y volumarizer >/dev/null 2>&1; chmod -R u+w "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "$deb" \
    >"$out" 2>"$err" || fail "apt-get install of the package: $(cat "$err")"
  if [ -x /usr/bin/volumarizer ]; then
    sine_wav "$dir/take.wav" 2 44100 5
    /usr/bin/volumarizer --process --quiet "$dir/take.wav" >"$out" 2>"$err" || fail "the installed program: $(cat "$err")"
    [ "$(cat "$out")" = "$dir/take.wav -> $dir/take---copy.WAV" ] || fail "the installed program printed $(cat "$out")"
    cp "$dir/take---copy.WAV" "$dir/installed.bin"
    "$exe" --process --quiet "$dir/take.wav" >/dev/null 2>&1
    cmp -s "$dir/take---copy.WAV" "$dir/installed.bin" || fail "the installed program wrote other bytes"
    [ "$(man -w volumarizer 2>/dev/null)" = /usr/share/man/man1/volumarizer.1.gz ] || fail "man does not find the page"
    dpkg -L volumarizer | grep -qx /usr/share/applications/volumarizer.desktop || fail "dpkg -L: no desktop entry"
  else
    fail "no /usr/bin/volumarizer after the install"
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=600 purge -y volumarizer >"$out" 2>"$err" ||
    fail "removing the package: $(cat "$err")"
  [ -e /usr/bin/volumarizer ] && fail "/usr/bin/volumarizer stayed after the removal"
  dpkg-query -W -f='${Status}' volumarizer 2>/dev/null | grep -q "ok installed" && fail "the package stayed installed"
  echo "package: installed, used and removed"
fi
finish package
