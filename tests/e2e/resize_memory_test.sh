#!/usr/bin/env bash
# Dragging a window edge diagonally makes every new picture wider but shorter than the last, so
# none covers an earlier one. The program must still keep its memory within a small multiple of
# the largest stage, and show a picture of the final size.
source "$(dirname "$0")/lib.sh"
start_display
start_app
wid=$(wait_window ondrevel)
sleep 0.5
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$APP_PID/status"; }
# 200 sizes from 300 x 900 to 1096 x 104: each one wider and shorter than the one before.
for i in $(seq 0 199); do
  xdotool windowsize "$wid" $((300 + i * 4)) $((900 - i * 4))
  sleep 0.02
done
xdotool windowsize "$wid" 640 480
sleep 1.5
rss=$(rss_kib)
echo "resident memory after 200 diagonal resizes: $((rss / 1024)) MiB"
# Well above what the program needs (two pictures of the largest stage are under 8 MiB, the
# program itself under 20 MiB), far below what keeping every picture takes (over 300 MiB).
[ "$rss" -lt $((96 * 1024)) ] || fail "resident memory grew to $((rss / 1024)) MiB"
shot "$wid" "$WORK/final.png"
[ "$(identify -format %wx%h "$WORK/final.png")" = "640x480" ] || fail "window not at its final size"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok: memory bounded across diagonal resizes"
