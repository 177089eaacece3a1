#!/usr/bin/env bash
# The program opens an 800 x 600 window titled "ondrevel", paints into it, and ends with status 0
# when the window is closed.
source "$(dirname "$0")/lib.sh"
start_display
start_app
wid=$(wait_window ondrevel)
geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
[ "$geometry" = "800x600" ] || fail "window is $geometry, not 800x600"
# The picture replaces the white background: the top-left area gets painted, not white.
painted() { shot "$wid" "$WORK/a.png" && [ "$(pixel "$WORK/a.png" 20 20)" != "255,255,255" ]; }
eventually painted || fail "nothing painted at (20, 20)"
[ "$(identify -format %wx%h "$WORK/a.png")" = "800x600" ] || fail "screenshot size"
# The picture goes on: later screenshots differ from that one.
progressed() {
  shot "$wid" "$WORK/b.png"
  changed=$(differing "$WORK/a.png" "$WORK/b.png")
  [ "$changed" -gt 1000 ]
}
eventually progressed || fail "the picture did not progress ($changed pixels changed)"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok: 800x600 window painted and closed with status 0"
