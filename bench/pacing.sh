#!/usr/bin/env bash
# bench/pacing.sh BUILD_DIR: what the framework's main loop costs against hand-written SDL and
# cairo, measured in real windows on a private Xvfb display:
#   - the finished Ondrevel picture left open against an idle SDL window (sdl_idle), as shares
#     of one core over the same 10 s;
#   - velum-bunnymark against cairo_bunnymark: 100 sprites paced at 60 fps, then 1000 and 10000
#     sprites unpaced; three runs of each, alternating, and the median CPU time per frame;
#   - the interval between frames at 60 fps, from the frame-time report (VELUM_FRAME_STATS).
# It measures and prints; it checks nothing. It exits 0 unless something could not run.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
SCRIPT=pacing.sh
BUILD_ARG=$1
NEEDED_PROGRAMS=(ondrevel sdl_idle)
. "$(dirname "$0")/display.sh"

# ---- the finished picture left open, against an idle SDL window ----

# utime + stime of a process, in clock ticks (all its threads).
cpu_ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat" 2> /dev/null) || return 1
  # After the command name, field 1 is the state (field 3 of the whole line): utime and stime
  # (fields 14 and 15) are fields 12 and 13 here.
  awk '{ print $12 + $13 }' <<< "$rest"
}

window_of() { xdotool search --name "^$1\$" 2> /dev/null | head -n1; }
has_window() { [ -n "$(window_of "$1")" ]; }

(cd "$WORK" && exec "$BUILD/ondrevel") > "$WORK/ondrevel.log" 2>&1 &
ONDREVEL=$!
PIDS+=($ONDREVEL)
within 30 has_window ondrevel || die "no ondrevel window: $(tail -n3 "$WORK/ondrevel.log")"
# A small window makes a small picture, finished in about a second.
xdotool windowsize "$(window_of ondrevel)" 80 60 || die "xdotool could not resize the ondrevel window"

"$BUILD/sdl_idle" 60 > "$WORK/sdl_idle.log" 2>&1 &
IDLE=$!
PIDS+=($IDLE)
within 30 has_window sdl_idle || die "no sdl_idle window: $(tail -n3 "$WORK/sdl_idle.log")"

sleep 3
HZ=$(getconf CLK_TCK)
t0=$(date +%s.%N)
o0=$(cpu_ticks "$ONDREVEL") || die "ondrevel ended early: $(tail -n3 "$WORK/ondrevel.log")"
i0=$(cpu_ticks "$IDLE") || die "sdl_idle ended early"
sleep 10
o1=$(cpu_ticks "$ONDREVEL") || die "ondrevel ended while measured: $(tail -n3 "$WORK/ondrevel.log")"
i1=$(cpu_ticks "$IDLE") || die "sdl_idle ended while measured"
t1=$(date +%s.%N)
kill "$ONDREVEL" "$IDLE" 2> /dev/null
wait "$ONDREVEL" "$IDLE" 2> /dev/null
forget "$ONDREVEL"
forget "$IDLE"

awk -v o="$((o1 - o0))" -v i="$((i1 - i0))" -v hz="$HZ" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0; po = 100 * o / hz / wall; pi = 100 * i / hz / wall
  printf "finished picture left open, %.1f s: ondrevel %.2f%% of a core, sdl_idle %.2f%%, difference %+.2f points (resolution %.2f)\n",
         wall, po, pi, po - pi, 100 / hz / wall
}'

# ---- bunnies: the framework against the hand-written loop ----

compare "100 sprites at 60 fps, 600 frames" --fps 60 --frames 600 100
compare "1000 sprites unpaced, 300 frames" --fps 0 --frames 300 1000
compare "10000 sprites unpaced, 300 frames" --fps 0 --frames 300 10000

# ---- the interval between presented frames at 60 fps, from the frame-time report ----
VELUM_FRAME_STATS=1 timeout 120 "$BUILD/velum-bunnymark" --fps 60 --frames 600 100 > /dev/null 2> "$WORK/stats.err" &
pid=$!
PIDS+=($pid)
wait "$pid" || die "velum-bunnymark with the frame-time report failed: $(tail -n3 "$WORK/stats.err")"
forget "$pid"
p99s=($(sed -n 's/.* interval p99 \([0-9.]*\) ms.*/\1/p' "$WORK/stats.err"))
[ ${#p99s[@]} -gt 0 ] || die "no frame-time report lines"
worst=$(printf '%s\n' "${p99s[@]}" | sort -g | tail -n1)
echo "frame interval at 60 fps (100 sprites, ${#p99s[@]} one-second reports): p99 median $(median "${p99s[@]}") ms, worst second $worst ms (period 16.67 ms)"

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
