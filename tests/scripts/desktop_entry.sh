#!/usr/bin/env bash
# The desktop entry that the run script installs: the built program with every file as
# one argument (%F), quoted as the desktop entry format wants, for WAV and MP3 files, with
# the program's icon.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

XDG_DATA_HOME="$dir/data" VOLUMARIZER_BUILD_DIR='/opt/my "audio" $tools/build' \
  bash "$here/scripts/volumarizer.sh" desktop || fail "the desktop subcommand failed"
entry="$dir/data/applications/volumarizer.desktop"
[ -f "$entry" ] || { echo "FAIL: no entry written" >&2; exit 1; }
grep -qx 'Exec="/opt/my \\\\"audio\\\\" \\\\$tools/build/volumarizer" %F' "$entry" || fail "Exec: $(grep Exec "$entry")"
for type in audio/wav audio/x-wav audio/mpeg; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "MimeType lacks $type"
done
grep -qx 'Type=Application' "$entry" || fail "no Type=Application"
grep -qx 'Icon=volumarizer' "$entry" || fail "no Icon=volumarizer"
[ -f "$dir/data/icons/hicolor/scalable/apps/volumarizer.svg" ] || fail "the icon is not installed beside the entry"
# a % in the path is doubled (a single one would begin a field code); the entry validates
XDG_DATA_HOME="$dir/data" VOLUMARIZER_BUILD_DIR='/opt/100% loud/build' \
  bash "$here/scripts/volumarizer.sh" desktop || fail "the desktop subcommand failed"
grep -qx 'Exec="/opt/100%% loud/build/volumarizer" %F' "$entry" || fail "Exec with %: $(grep Exec "$entry")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" >"$dir/validate" 2>&1 && [ ! -s "$dir/validate" ] ||
    fail "desktop-file-validate: $(cat "$dir/validate")"
else
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
fi
[ "$failures" -eq 0 ] && echo "desktop_entry: all checks passed"
exit $((failures > 0))
