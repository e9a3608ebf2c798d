# Shared pieces of the tests in a real X window. Source it: . "$(dirname "$0")/lib/xvfb.sh"

# need_tools PACKAGES TOOL...: fails (through the script's own fail) unless every tool is
# on PATH; PACKAGES names the Debian packages that bring them.
need_tools() {
  local packages="$1" tool; shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages: $packages)"
  done
}

# xvfb_frame [XVFB ARGS...]: a private folder $work, an Xvfb server (see start_xvfb), and
# on every exit the program ($prog_pid, with signal ${prog_kill_signal:-TERM}) and the
# server ended and the folder removed.
xvfb_frame() {
  work="$(mktemp -d)"
  xvfb_pid=""
  prog_pid=""
  trap xvfb_cleanup EXIT
  start_xvfb "$work" "$@" || fail "Xvfb did not start: $(cat "$work/xvfb.log" 2>/dev/null)"
}
xvfb_cleanup() {
  [ -n "$prog_pid" ] && kill "-${prog_kill_signal:-TERM}" "$prog_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# start_xvfb WORK [XVFB ARGS...]: an Xvfb server on a display number that the server picks
# itself (-displayfd), so that tests started at the same moment never pick the same one.
# Sets xvfb_pid and exports DISPLAY; returns 1 when the server does not answer.
start_xvfb() {
  local work="$1"; shift
  [ $# -gt 0 ] || set -- -screen 0 1024x768x24
  unset DISPLAY
  : >"$work/display"
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local n
  for n in $(seq 1 300); do
    if grep -q '^[0-9]' "$work/display" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$work/display")"
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "${DISPLAY:-}" ] || return 1
  for n in $(seq 1 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# await_window START LOG TIMEOUT: runs the function START (it starts the program in the
# background and sets prog_pid) and waits until a window named VOLUMARIZER shows; sets
# window, or fails (through the script's own fail) with the program's LOG when it ended or
# TIMEOUT seconds passed. A program that gave up for want of a display while the server
# answers is started once more: SDL's X11 driver failed so once in many runs, on a
# machine under load, and the test is about the window, not about that.
await_window() {
  local start="$1" log="$2" timeout="$3" again=1 n
  "$start"
  window=""
  for n in $(seq 1 $((timeout * 10))); do
    window="$(xdotool search --name VOLUMARIZER 2>/dev/null | head -n 1)"
    [ -n "$window" ] && return 0
    if ! kill -0 "$prog_pid" 2>/dev/null; then
      if [ "$again" = 1 ] && grep -q "no display answers" "$log" 2>/dev/null &&
         xdotool getdisplaygeometry >/dev/null 2>&1; then
        again=0
        echo "(the program found no display while the server answers: started once more)" >&2
        "$start"
        continue
      fi
      fail "program ended before its window appeared: $(cat "$log")"
    fi
    sleep 0.1
  done
  fail "no window named VOLUMARIZER within $timeout s"
}

# wait_until SECONDS CHECK...: runs the command CHECK until it succeeds, about fifty times
# a second; returns 1 when SECONDS passed, or the program ($prog_pid, when set) ended,
# before it did.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ -n "${prog_pid:-}" ] && ! kill -0 "$prog_pid" 2>/dev/null; then
      "$@"
      return
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}
# wait_for SECONDS WHAT CHECK...: wait_until, failing (through the script's own fail) with
# WHAT and the end of the program's log ($prog_log, when set).
wait_for() {
  local seconds="$1" what="$2"
  shift 2
  wait_until "$seconds" "$@" && return 0
  local log=""
  [ -n "${prog_log:-}" ] && log=" ($(tail -n 5 "$prog_log" 2>/dev/null))"
  if [ -n "${prog_pid:-}" ] && ! kill -0 "$prog_pid" 2>/dev/null; then
    fail "the program ended while waiting for $what$log"
  fi
  fail "$what: not within $seconds s$log"
}

# The window's content, in program coordinates (a window of ${scale:-1} times 800 x 525):
# region_image X Y W H writes the rectangle as PPM to stdout; region_digest X Y W H is its
# MD5 sum; region_colours X Y W H counts its colours; pixel_at X Y is the colour of one
# pixel as #RRGGBB.
region_image() {
  local s="${scale:-1}"
  timeout 20 import -silent -window "$window" \
    -crop "$(($3 * s))x$(($4 * s))+$(($1 * s))+$(($2 * s))" +repage ppm:- 2>/dev/null
}
region_digest() { region_image "$@" | md5sum | cut -d' ' -f1; }
region_colours() { region_image "$@" | convert ppm:- -format %k info: 2>/dev/null; }
pixel_at() {
  region_image "$1" "$2" 1 1 | convert ppm:- -depth 8 txt:- 2>/dev/null |
    tail -n 1 | grep -o '#[0-9A-F]\{6\}'
}

# changed AREA DIGEST: the area no longer shows what DIGEST was taken of; sets digest to
# what it shows now. shows AREA DIGEST: it shows that. steady_digest AREA: it shows the
# same in two looks in a row; sets digest. (AREA is "X Y W H", one word.)
changed() {
  digest="$(region_digest $1)"
  [ "$digest" != "$2" ]
}
shows() { [ "$(region_digest $1)" = "$2" ]; }
steady_digest() {
  digest="$(region_digest $1)"
  sleep 0.1
  shows "$1" "$digest"
}

# point X Y: the pointer to a place of the window, in program coordinates.
point() { xdotool mousemove --window "$window" $(($1 * ${scale:-1})) $(($2 * ${scale:-1})); }

hint_area="12 352 776 40"   # the hint line under the panel

# place X Y: the pointer put at X Y and left there until the program has seen it there:
# the hint line shows the hover hint of the place instead of what it showed before. The
# program moves the pointer by one pixel and back when the hand pointer comes or goes,
# from where it last saw it; a move it has not seen yet can be undone so, and is then
# made again.
pointer_at() {  # x y
  local X Y WIDTH HEIGHT SCREEN WINDOW left top s="${scale:-1}"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" -eq $((left + $1 * s)) ] && [ "$Y" -eq $((top + $2 * s)) ]
}
at_rest() {  # x y before
  pointer_at "$1" "$2" || { point "$1" "$2"; return 1; }
  changed "$hint_area" "$3"
}
place() {  # x y
  local before
  before="$(region_digest $hint_area)"
  point "$1" "$2"
  wait_for "${place_timeout:-30}" "the hover hint at $1,$2" at_rest "$1" "$2" "$before"
}

# send_close_request WINDOW: the client message a window manager sends for the close button
# (WM_DELETE_WINDOW).
send_close_request() {
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(XEvent)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1])
event = XEvent()
event.xclient.type = 33                      # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0                    # CurrentTime
sent = x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
sys.exit(0 if sent else 1)
PY
}
