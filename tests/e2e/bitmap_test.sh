#!/usr/bin/env bash
# A bitmap on the stage shows its bitmap data's pixels exactly: the screenshot of a test
# program's window matches the pattern it drew, pixel for pixel, on the white stage.
source "$(dirname "$0")/lib.sh"
start_display
start_app "$BUILD/pattern_app"
wid=$(wait_window pattern)
# The window shows the pattern once its first frame is up; until then the screenshot differs.
shows_pattern() {
  shot "$wid" "$WORK/pattern.png" && convert "$WORK/pattern.png" -depth 8 txt:- | python3 -c '
import re, sys
bad = 0
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if not m:
        continue
    x, y, r, g, b = map(int, m.groups())
    if 10 <= x < 74 and 20 <= y < 68:
        px, py = x - 10, y - 20
        want = ((px * 4) & 255, (py * 5) & 255, ((px + py) * 3) & 255)
    else:
        want = (255, 255, 255)
    if (r, g, b) != want:
        bad += 1
        if bad <= 5:
            print("pixel", x, y, "is", (r, g, b), "want", want)
if bad:
    sys.exit("%d pixels differ" % bad)
' > "$WORK/mismatch.txt" 2>&1
}
eventually shows_pattern || fail "screenshot does not match the pattern: $(cat "$WORK/mismatch.txt")"
wmclose "$wid"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok: the bitmap shows its pixels exactly"
