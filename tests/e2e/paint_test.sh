#!/usr/bin/env bash
# A small window's picture runs through its seven passes; the finished picture on screen is the
# frame the program rendered last (its snapshot at exit), pixel for pixel.
source "$(dirname "$0")/lib.sh"
start_display
start_app
wid=$(wait_window ondrevel)
xdotool windowsize "$wid" 160 120
# Finished when three screenshots a second apart are the same: a program slowed down by a loaded
# machine may show no progress for a second, hardly for two.
prev= same=0 end=$((SECONDS + 2 * HANG_SECONDS))
for i in $(seq 1000); do
  [ "$SECONDS" -lt "$end" ] || break
  sleep 1
  shot "$wid" "$WORK/s$i.png"
  if [ -n "$prev" ] && [ "$(differing "$prev" "$WORK/s$i.png")" = 0 ]; then
    same=$((same + 1))
  else
    same=0
  fi
  if [ "$same" = 2 ]; then
    final="$WORK/s$i.png"
    break
  fi
  prev="$WORK/s$i.png"
done
[ -n "${final:-}" ] || fail "the picture never finished"
[ "$(identify -format %wx%h "$final")" = "160x120" ] || fail "screenshot is not 160x120"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ -f "$WORK/snapshot.png" ] || fail "no snapshot written"
diff=$(differing "$final" "$WORK/snapshot.png")
[ "$diff" = 0 ] || fail "screen and snapshot differ in $diff pixels"
# The last row and the last column stay black.
[ "$(pixel "$final" 159 60)" = "0,0,0" ] || fail "last column painted"
[ "$(pixel "$final" 80 119)" = "0,0,0" ] || fail "last row painted"
[ "$(pixel "$final" 80 60)" != "0,0,0" ] || [ "$(pixel "$final" 10 10)" != "0,0,0" ] || fail "picture is black"
echo "ok: finished 160x120 picture matches the program's own last frame"
