#!/usr/bin/env bash
# The desktop meaning of the window and stage placeholders, in real windows under Xvfb: the icon
# of window creation and of setIcon (_NET_WM_ICON), the window flags (resizable or not, always on
# top, hidden), the stage quality and focus rectangle in the picture, the display scale, the
# display's orientation on a landscape and a portrait screen, and pausing the animation (no
# frame while paused, timers still running, frames again after resuming, counted by
# VELUM_FRAME_STATS).
source "$(dirname "$0")/lib.sh"
start_display

# Runs the test program with a title, flags and options until its window appears; its id goes
# to $wid.
open_app() {
  local title=$1
  shift
  ( cd "$WORK" && exec env VELUM_SNAPSHOT="$WORK/$title.png" "$BUILD/window_app" "$title" "$@" ) > "$WORK/$title.log" 2>&1 &
  APP_PID=$!
  wid=$(wait_window "$title")
}
close_app() { wmclose "$1"; wait_exit; [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"; }

# The icon property as numbers: width, height, then one ARGB value per pixel.
icon_numbers() { xprop -notype -id "$1" -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //'; }

# ---- the icon given to window creation: a 16 x 16 pattern, pixel for pixel ----
open_app iconic 4 icon dpi orientation
want=$(python3 -c 'print(", ".join(["16", "16"] + [str(0xFF000000 | (x * 16) << 16 | (y * 16) << 8 | 0x80) for y in range(16) for x in range(16)]))')
have_icon() { [ "$(icon_numbers "$wid")" = "$want" ]; }
eventually have_icon || fail "creation icon is $(icon_numbers "$wid" | cut -c1-80)..."
# Xvfb tells SDL no DPI, so the scale is the neutral 1.
eventually grep -q "^dpiScale=" "$WORK/iconic.log" || fail "no dpiScale printed"
[ "$(grep '^dpiScale=' "$WORK/iconic.log")" = "dpiScale=1" ] || fail "$(grep dpiScale "$WORK/iconic.log")"
# The screen is 1280 x 1024 and X11 reports no rotation: landscape, by the screen's shape.
[ "$(grep '^orientation=' "$WORK/iconic.log")" = "orientation=3 normal=3" ] || fail "$(grep orientation "$WORK/iconic.log")"
close_app "$wid"

# ---- a screen taller than wide reads as portrait ----
start_second_display 768x1024
( cd "$WORK" && exec env DISPLAY="$DISPLAY2" "$BUILD/window_app" portrait 4 orientation ) > "$WORK/portrait.log" 2>&1 &
APP_PID=$!
eventually grep -q "^orientation=" "$WORK/portrait.log" || fail "no orientation printed on the portrait screen"
[ "$(grep '^orientation=' "$WORK/portrait.log")" = "orientation=1 normal=1" ] || fail "$(grep orientation "$WORK/portrait.log")"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=

# ---- setIcon from a file once the window is open ----
convert -size 3x2 xc:'#204080' -fill '#ff0000' -draw 'point 2,1' "$WORK/icon.png"
open_app seticon 4 "seticon=$WORK/icon.png"
want="3, 2, $(python3 -c 'print(", ".join([str(0xFF204080)] * 5 + [str(0xFFFF0000)]))')"
eventually have_icon || fail "setIcon icon is $(icon_numbers "$wid")"
close_app "$wid"

# ---- window flags ----
hints() { xprop -id "$1" WM_NORMAL_HINTS _NET_WM_STATE; }
mapstate() { xwininfo -id "$1" | awk '/Map State/ {print $3}'; }
# Borderless and full-screen windows need a window manager to act on them, and Xvfb has none:
# they are not checked here.
for case in "fixed 0" "resizable 4" "ontop 256" "hidden 512"; do
  set -- $case
  open_app "$1" "$2"
  sleep 0.3
  h=$(hints "$wid")
  fixed=$(echo "$h" | grep -c "program specified maximum size: 200 by 120" || true)
  case $1 in
    resizable) [ "$fixed" = 0 ] || fail "resizable window has a fixed size: $h" ;;
    *) [ "$fixed" = 1 ] || fail "$1 window is resizable: $h" ;;
  esac
  above=$(echo "$h" | grep -c "_NET_WM_STATE_ABOVE" || true)
  [ "$above" = "$([ "$1" = ontop ] && echo 1 || echo 0)" ] || fail "$1: _NET_WM_STATE: $h"
  [ "$(mapstate "$wid")" = "$([ "$1" = hidden ] && echo IsUnMapped || echo IsViewable)" ] || fail "$1: $(mapstate "$wid")"
  close_app "$wid"
done

# ---- stage quality: LOW draws with two colours only, the others antialias ----
for q in 0 1 2 3; do
  open_app "quality$q" 0 "quality=$q"
  sleep 0.5
  close_app "$wid"
  colours=$(convert "$WORK/quality$q.png" -format %k info:)
  if [ "$q" = 0 ]; then [ "$colours" = 2 ] || fail "quality LOW: $colours colours"
  else [ "$colours" -gt 2 ] || fail "quality $q: $colours colours"; fi
done

# ---- focus rectangle: a yellow band two pixels wide round the focused box, or none ----
for f in focus nofocusrect; do
  open_app "$f" 0 focus "$f"
  sleep 0.5
  close_app "$wid"
  convert "$WORK/$f.png" -depth 8 txt:- | python3 -c '
import re, sys
shown = sys.argv[1] == "focus"
bad = 0
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if not m:
        continue
    x, y, r, g, b = map(int, m.groups())
    if 20 <= x < 60 and 20 <= y < 50:
        want = (0, 255, 0)
    elif shown and 18 <= x < 62 and 18 <= y < 52:
        want = (255, 255, 0)
    else:
        want = (255, 255, 255)
    if (r, g, b) != want:
        bad += 1
        if bad <= 5:
            print("pixel", x, y, "is", (r, g, b), "want", want)
sys.exit(1 if bad else 0)
' "$f" > "$WORK/focus-mismatch.txt" || fail "$f: $(cat "$WORK/focus-mismatch.txt")"
done

# ---- pause and resume ----
( cd "$WORK" && exec env VELUM_FRAME_STATS=1 "$BUILD/window_app" paused 0 pause ) > "$WORK/pause.log" 2>&1 &
APP_PID=$!
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "pause program exit status $EXIT_STATUS"
python3 - "$WORK/pause.log" <<'PY' || fail "pause: $(tr "\n" "|" < "$WORK/pause.log")"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
paused = lines.index("paused")
resumed = next(i for i, l in enumerate(lines) if l.startswith("resumed "))
# No frame was rendered while paused: the statistics, reported from frames, say nothing.
assert not any(l.startswith("velum:") for l in lines[paused:resumed]), "frames while paused"
frames, ticks = map(int, re.match(r"resumed enterFrames=(\d+) ticks=(\d+)", lines[resumed]).groups())
# The stage hears of the pause when the loop next turns: a frame already due in the poll whose
# timer paused is still broadcast (and not drawn), none after it.
assert frames <= 1, "enterFrame heard %d times while paused" % frames
assert ticks == 30, "timer ticks while paused: %d" % ticks
# After resuming, frames come and are presented again: the second report covers only them.
after = [l for l in lines[resumed:] if l.startswith("velum:")]
assert len(after) >= 2, "reports after resuming: %d" % len(after)
presented = int(re.search(r"(\d+) of (\d+) frames presented", after[1]).group(1))
assert presented > 0, after[1]
PY
echo "ok: icons, window flags, quality, focus rectangle, display scale, orientation and pause behave"
