#!/usr/bin/env bash
# The short examples in real windows: what each draws, and what a click, a drag or a timer does
# to it.
source "$(dirname "$0")/lib.sh"
start_display

# Runs example $1 and sets WID to its window.
open_example() {
  start_app "$BUILD/velum-$1"
  WID=$(wait_window "$1")
}
# Whether pixel ($2, $3) of window $1 is "$4" (r,g,b) now.
shows() { shot "$1" "$WORK/now.png" && [ "$(pixel "$WORK/now.png" "$2" "$3")" = "$4" ]; }
close_example() {
  wmclose "$1"
  wait_exit
  [ "$EXIT_STATUS" = 0 ] || fail "$2: exit status $EXIT_STATUS: $(tail -n5 "$WORK/app.log")"
}

# drawing: the gradient runs red to blue, the arch is green inside its outline, the checker
# alternates.
open_example drawing
wid=$WID
eventually shows "$wid" 310 90 "102,187,102" || fail "drawing: no green arch"
shot "$wid" "$WORK/drawing.png"
IFS=, read -r r g b <<< "$(pixel "$WORK/drawing.png" 22 70)"
[ "$r" -gt 230 ] && [ "$b" -lt 25 ] || fail "drawing: the gradient's left end is $r,$g,$b"
IFS=, read -r r g b <<< "$(pixel "$WORK/drawing.png" 218 70)"
[ "$b" -gt 230 ] && [ "$r" -lt 25 ] || fail "drawing: the gradient's right end is $r,$g,$b"
[ "$(pixel "$WORK/drawing.png" 24 144)" = "0,0,0" ] || fail "drawing: checker square not black"
[ "$(pixel "$WORK/drawing.png" 32 144)" = "255,255,255" ] || fail "drawing: checker square not white"
[ "$(pixel "$WORK/drawing.png" 55 236)" = "0,0,0" ] || fail "drawing: checker not repeated"
close_example "$wid" drawing

# noise: grey noise of many shades; a click makes different noise.
open_example noise
wid=$WID
eventually sh -c "import -window $wid $WORK/noise1.png && [ \$(convert $WORK/noise1.png -format %k info:) -gt 50 ]" \
  || fail "noise: not noise"
IFS=, read -r r g b <<< "$(pixel "$WORK/noise1.png" 100 100)"
[ "$r" = "$g" ] && [ "$g" = "$b" ] || fail "noise: not grey ($r,$g,$b)"
xdotool mousemove --window "$wid" 128 128 click 1
changed() { shot "$wid" "$WORK/noise2.png" && [ "$(differing "$WORK/noise1.png" "$WORK/noise2.png")" -gt 1000 ]; }
eventually changed || fail "noise: a click did not make new noise"
close_example "$wid" noise

# tween: the ball leaves x = 40 and comes to rest at x = 360.
open_example tween
wid=$WID
eventually shows "$wid" 360 100 "221,119,34" || fail "tween: the ball never arrived"
[ "$(pixel "$WORK/now.png" 40 100)" = "255,255,255" ] || fail "tween: the ball is still at its start"
close_example "$wid" tween

# drag: the red square, picked up 40 pixels inside its corner, follows the pointer and stays
# where it is let go, in front of the blue one.
open_example drag
wid=$WID
eventually shows "$wid" 80 100 "204,51,51" || fail "drag: no red square"
xdotool mousemove --window "$wid" 80 100 mousedown 1
for x in 120 160 200 240; do xdotool mousemove --window "$wid" "$x" 130; sleep 0.1; done
xdotool mouseup 1
eventually shows "$wid" 240 130 "204,51,51" || fail "drag: the red square did not follow the pointer"
[ "$(pixel "$WORK/now.png" 60 80)" = "255,255,255" ] || fail "drag: the red square is still where it was"
# Over the blue square (200..280 x 60..140) the red one, dropped on it, is in front.
[ "$(pixel "$WORK/now.png" 210 100)" = "204,51,51" ] || fail "drag: the red square is not in front"
close_example "$wid" drag

# bunnymark: the bunnies (outlined in 32,32,32 on white) are drawn and move; after its frames the
# program prints its figures and ends by itself.
start_app "$BUILD/velum-bunnymark" --fps 20 --frames 200 50
wid=$(wait_window velum-bunnymark)
outlined() { shot "$wid" "$1" && [ "$(convert "$1" -fill white +opaque 'rgb(32,32,32)' -format '%[fx:int(w*h*(1-mean))]' info:)" -gt 100 ]; }
eventually outlined "$WORK/bunnies1.png" || fail "bunnymark: no bunnies"
moved() { outlined "$WORK/bunnies2.png" && [ "$(differing "$WORK/bunnies1.png" "$WORK/bunnies2.png")" -gt 100 ]; }
eventually moved || fail "bunnymark: the bunnies do not move"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "bunnymark: exit status $EXIT_STATUS: $(tail -n5 "$WORK/app.log")"
grep -qE '^50 sprites: [0-9.]+ fps, [0-9.]+ ms CPU per frame$' "$WORK/app.log" || fail "bunnymark printed: $(cat "$WORK/app.log")"
echo "ok: drawing, noise, tween, drag and bunnymark show and do what they say"
