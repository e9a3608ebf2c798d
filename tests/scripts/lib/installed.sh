# The files an installation holds and their checks, for an installation into a prefix and
# for the Debian package's contents. Source it after lib/check.sh; it uses fail.

# The files below the prefix, one a line, sorted.
installed_files() {
  printf '%s\n' bin/volumarizer \
    share/applications/volumarizer.desktop \
    share/bash-completion/completions/volumarizer \
    share/doc/volumarizer/README.md \
    share/icons/hicolor/scalable/apps/volumarizer.svg \
    share/man/man1/volumarizer.1.gz \
    share/metainfo/org.example.volumarizer.metainfo.xml
  local size
  for size in 16 22 24 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/volumarizer.png"
  done
}

# The long options a text names at the start of a line (after "volumarizer " for the
# modes), one a line, sorted; "--" alone is left out.
options_named() { grep -oE '^ *(volumarizer )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }

# check_installation PREFIX BUILT_PROGRAM: every file of an installation below PREFIX.
check_installation() {
  local p="$1" built="$2"
  [ "$(cd "$p" && find . -type f -o -type l | sed 's|^\./||' | sort)" = "$(installed_files | sort)" ] ||
    fail "the installation holds other files: $(cd "$p" && find . -type f | sort | tr '\n' ' ')"

  # the program: it runs, and its help lists the options the other files must list
  "$p/bin/volumarizer" --version >"$dir/inst-version" 2>&1 || fail "the installed program does not run"
  "$built" --version | cmp -s - "$dir/inst-version" || fail "the installed program is another: $(cat "$dir/inst-version")"
  LC_ALL=C "$p/bin/volumarizer" --help | options_named >"$dir/inst-help-options"
  [ "$(wc -l <"$dir/inst-help-options")" -ge 15 ] || fail "--help names only $(wc -l <"$dir/inst-help-options") options"

  # the desktop entry, its icon in every size, the metainfo that names both
  local entry="$p/share/applications/volumarizer.desktop"
  desktop-file-validate "$entry" >"$dir/inst-validate" 2>&1 && [ ! -s "$dir/inst-validate" ] ||
    fail "desktop-file-validate: $(cat "$dir/inst-validate")"
  grep -qx 'Exec=volumarizer %F' "$entry" || fail "desktop entry: $(grep Exec "$entry")"
  grep -qx 'Icon=volumarizer' "$entry" || fail "desktop entry: no Icon=volumarizer"
  local type
  for type in audio/wav audio/x-wav audio/mpeg; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "desktop entry: MimeType lacks $type"
  done
  python3 - "$p/share/icons/hicolor" <<'PY' || fail "the icons"
import os, struct, sys, xml.etree.ElementTree as ET
root = sys.argv[1]
svg = ET.parse(os.path.join(root, "scalable/apps/volumarizer.svg")).getroot()
assert svg.tag.endswith("svg"), svg.tag
for size in (16, 22, 24, 32, 48, 64, 128, 256):
    data = open(os.path.join(root, f"{size}x{size}/apps/volumarizer.png"), "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", size
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (w, h) == (size, size), (size, w, h)
    assert colour == 6, f"{size}: no alpha channel"
PY
  local meta="$p/share/metainfo/org.example.volumarizer.metainfo.xml"
  appstreamcli validate --no-net "$meta" >"$dir/inst-appstream" 2>&1 || fail "appstreamcli validate: $(cat "$dir/inst-appstream")"
  grep -q '<launchable type="desktop-id">volumarizer.desktop</launchable>' "$meta" || fail "metainfo: launchable"
  grep -q '<binary>volumarizer</binary>' "$meta" || fail "metainfo: binary"
  grep -q "<release version=\"$(sed -n 's/^volumarizer //p' "$dir/inst-version")\"" "$meta" ||
    fail "metainfo: the release is not the program's version"

  # the manual page: renders without a warning, has its sections, names every option
  local page="$p/share/man/man1/volumarizer.1.gz"
  MANWIDTH=80 man --warnings -P cat -l "$page" >"$dir/inst-man" 2>"$dir/inst-man-err" || fail "man -l failed: $(cat "$dir/inst-man-err")"
  [ -s "$dir/inst-man-err" ] && fail "man -l warns: $(cat "$dir/inst-man-err")"
  local section
  for section in NAME SYNOPSIS DESCRIPTION MODES OPTIONS "ACCEPTED FILES" "OUTPUT FORMATS" "EXIT STATUS" \
                 ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$section" "$dir/inst-man" || fail "the manual page has no section $section"
  done
  options_named <"$dir/inst-man" >"$dir/inst-man-options"
  comm -23 "$dir/inst-help-options" "$dir/inst-man-options" >"$dir/inst-missing"
  [ -s "$dir/inst-missing" ] && fail "the manual page lacks $(tr '\n' ' ' <"$dir/inst-missing")"
  comm -13 "$dir/inst-help-options" "$dir/inst-man-options" >"$dir/inst-missing"
  [ -s "$dir/inst-missing" ] && fail "the manual page names options --help does not: $(tr '\n' ' ' <"$dir/inst-missing")"

  # the completion in a bash: --set completes to --setup, the options are those of --help
  local completion="$p/share/bash-completion/completions/volumarizer"
  [ -f /usr/share/bash-completion/bash_completion ] || { fail "bash-completion is missing (Debian package bash-completion)"; return; }
  PATH="$p/bin:$PATH" bash --norc --noprofile -c '
    . /usr/share/bash-completion/bash_completion
    . "$1"
    complete_words() {   # the words of a command line whose last word is being completed
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
      _volumarizer volumarizer "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      printf "%s\n" "${COMPREPLY[@]}"
    }
    # the common beginning of the candidates is what the shell puts on the line
    prefix=$(complete_words volumarizer --process --set | sed -e "1{h;d}" -e "G;s/^\(.*\).*\n\1.*/\1/;h" -e "\$!d")
    [ "$prefix" = "--setup" ] || { echo "--set completes to \"$prefix\""; exit 1; }
    [ "$(complete_words volumarizer --process --setup VOC_s)" = "VOC_soft" ] || { echo "--setup VOC_s"; exit 1; }
    [ "$(complete_words volumarizer --process --lang "")" = "$(printf "de\nen")" ] || { echo "--lang"; exit 1; }
    [ "$(complete_words volumarizer --process --report= | tr "\n" " ")" = "json text " ] || { echo "--report="; exit 1; }
    [ "$(complete_words volumarizer --sca)" = "--scale" ] || { echo "--sca"; exit 1; }
    { complete_words volumarizer --; complete_words volumarizer --process --; } | sort -u
  ' bash "$completion" >"$dir/inst-completion" 2>&1 || fail "completion: $(cat "$dir/inst-completion")"
  grep -- '^--' "$dir/inst-completion" | options_named >"$dir/inst-completion-options"
  cmp -s "$dir/inst-help-options" "$dir/inst-completion-options" ||
    fail "the completion offers $(tr '\n' ' ' <"$dir/inst-completion-options"), --help names $(tr '\n' ' ' <"$dir/inst-help-options")"
}
