#!/usr/bin/env bash
# A click starts a new picture at once; a resize starts one of the new size.
source "$(dirname "$0")/lib.sh"
start_display
start_app
wid=$(wait_window ondrevel)
# The first pass covers the window before the click (a row near the bottom is no longer all
# black), so that a new picture, black until its rows come, shows against it.
covered() { shot "$wid" "$WORK/before.png" && [ "$(convert "$WORK/before.png" -crop 780x1+10+590 +repage -format '%[max]' info:)" != 0 ]; }
eventually covered || fail "the first pass never reached the bottom of the window"
xdotool mousemove --window "$wid" 400 300 click 1
restarted() {
  shot "$wid" "$WORK/after.png"
  changed=$(differing "$WORK/before.png" "$WORK/after.png")
  [ "$changed" -gt 100000 ]
}
eventually restarted || fail "a click did not start a new picture ($changed pixels changed)"
xdotool windowsize "$wid" 320 240
resized() {
  shot "$wid" "$WORK/resized.png"
  [ "$(identify -format %wx%h "$WORK/resized.png")" = "320x240" ] && [ "$(pixel "$WORK/resized.png" 5 5)" != "255,255,255" ]
}
eventually resized || fail "window not resized to 320x240 and painted: $(identify -format %wx%h "$WORK/resized.png"), $(pixel "$WORK/resized.png" 5 5) at (5, 5)"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ "$(identify -format %wx%h "$WORK/snapshot.png")" = "320x240" ] || fail "last frame is not 320x240"
echo "ok: click and resize each started a new picture"
