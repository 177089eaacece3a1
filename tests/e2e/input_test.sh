#!/usr/bin/env bash
# A click starts a new picture at once; a resize starts one of the new size.
source "$(dirname "$0")/lib.sh"
start_display
start_app
wid=$(wait_window ondrevel)
sleep 1.5
shot "$wid" "$WORK/before.png"
xdotool mousemove --window "$wid" 400 300 click 1
sleep 0.5
shot "$wid" "$WORK/after.png"
changed=$(differing "$WORK/before.png" "$WORK/after.png")
[ "$changed" -gt 100000 ] || fail "a click did not start a new picture ($changed pixels changed)"
xdotool windowsize "$wid" 320 240
sleep 0.5
shot "$wid" "$WORK/resized.png"
[ "$(identify -format %wx%h "$WORK/resized.png")" = "320x240" ] || fail "window not resized"
[ "$(pixel "$WORK/resized.png" 5 5)" != "255,255,255" ] || fail "resized window not painted"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ "$(identify -format %wx%h "$WORK/snapshot.png")" = "320x240" ] || fail "last frame is not 320x240"
echo "ok: click and resize each started a new picture"
