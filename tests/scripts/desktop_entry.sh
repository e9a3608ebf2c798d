#!/usr/bin/env bash
# The desktop entry that the run script installs: the built program with every file as
# one argument (%F), quoted as the desktop entry format wants, for WAV and MP3 files.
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
[ "$failures" -eq 0 ] && echo "desktop_entry: all checks passed"
exit $((failures > 0))
