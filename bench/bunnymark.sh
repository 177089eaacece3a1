#!/usr/bin/env bash
# bench/bunnymark.sh BUILD_DIR [OUT_DIR]: the renderer against a hand-written SDL + cairo loop,
# measured in real windows on a private Xvfb display. velum-bunnymark and cairo_bunnymark draw
# the same N bouncing bitmaps unpaced (as fast as they can), for N = 1 000 to 50 000; three runs
# of each program per N, alternating, and the median CPU time per frame. Then both at 60 fps with
# 20 000 bitmaps: the frame rate each keeps.
#
# Writes OUT_DIR/bunnymark.dat (default: BUILD_DIR), one line per N: N, velum ms, cairo ms,
# ratio, velum fps, cairo fps; with gnuplot installed, plots it into OUT_DIR/bunnymark.png
# (bench/bunnymark.gp). It measures and prints; it checks nothing. It exits 0 unless something
# could not run. Takes about four minutes.
set -uo pipefail

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUILD_DIR [OUT_DIR]" >&2; exit 2; }
SCRIPT=bunnymark.sh
BUILD_ARG=$1
NEEDED_PROGRAMS=()
. "$(dirname "$0")/display.sh"
OUT=$(cd "${2:-$BUILD}" 2>/dev/null && pwd) || die "no output folder ${2:-}"

DATA=$OUT/bunnymark.dat
echo "# N  velum_ms  cairo_ms  velum/cairo  velum_fps  cairo_fps   (CPU per frame, unpaced; medians of 3)" > "$DATA"
for n in 1000 2000 5000 10000 20000 50000; do
  # Fewer frames where they are slow: each run stays under about ten seconds.
  frames=$((n <= 10000 ? 300 : 150))
  compare "$n sprites unpaced, $frames frames" --fps 0 --frames "$frames" "$n"
  awk -v n="$n" -v vc="$VELUM_CPU" -v cc="$CAIRO_CPU" -v vf="$VELUM_FPS" -v cf="$CAIRO_FPS" \
      'BEGIN { printf "%d %.3f %.3f %.2f %.1f %.1f\n", n, vc, cc, vc / cc, vf, cf }' >> "$DATA"
done
compare "20000 sprites at 60 fps, 300 frames" --fps 60 --frames 300 20000
echo "data: $DATA"

if command -v gnuplot > /dev/null; then
  gnuplot -e "data='$DATA'; out='$OUT/bunnymark.png'" "$(dirname "$0")/bunnymark.gp" || die "gnuplot failed"
  echo "plot: $OUT/bunnymark.png"
else
  echo "gnuplot is not installed: no plot"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
