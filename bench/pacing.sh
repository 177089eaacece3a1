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

die() { echo "pacing.sh: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD=$(cd "$1" 2>/dev/null && pwd) || die "no build folder $1"
for exe in ondrevel sdl_idle velum-bunnymark cairo_bunnymark velum.dso; do
  [ -e "$BUILD/$exe" ] || die "$BUILD/$exe is missing (build it first)"
done
for tool in Xvfb xdotool timeout awk; do
  command -v "$tool" > /dev/null || die "$tool is not installed"
done

WORK=$(mktemp -d)
# What this script started and has not yet waited for; a process waited for is forgotten, so its
# number, which the system may give to someone else's process, is never signalled.
PIDS=()
forget() {
  local p keep=()
  for p in "${PIDS[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  PIDS=("${keep[@]}")
}
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2> /dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2> /dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The programs must open real windows, and nothing may end them early or write snapshots.
unset VELUM_HEADLESS VELUM_EXIT_AFTER VELUM_SNAPSHOT SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy

# Runs a command until it succeeds, every 0.05 s, for at most $1 seconds.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# ---- a private display: Xvfb picks an unused number and writes it to descriptor 9 ----
exec 9> "$WORK/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
exec 9>&-
within 20 test -s "$WORK/display" || die "Xvfb did not start: $(tail -n3 "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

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

# Runs one benchmark (in this shell, so that the trap knows its process); sets CPU_MS and FPS
# from its result line.
run_bunnies() {
  local exe=$1 out=$WORK/run.out pid status line
  shift
  timeout 120 "$BUILD/$exe" "$@" > "$out" 2> "$WORK/run.err" &
  pid=$!
  PIDS+=($pid)
  wait "$pid"
  status=$?
  forget "$pid"
  [ "$status" -eq 0 ] || die "$exe $* exited with status $status: $(tail -n3 "$WORK/run.err")"
  line=$(sed -n 's/^[0-9]* sprites: \([0-9.]*\) fps, \([0-9.]*\) ms CPU per frame$/\2 \1/p' "$out")
  [ -n "$line" ] || die "$exe $* printed no result line: $(head -c 300 "$out")"
  CPU_MS=${line% *}
  FPS=${line#* }
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare LABEL ARGS...: three alternating runs of each program with the same arguments.
compare() {
  local label=$1 i vc=() vf=() cc=() cf=()
  shift
  for i in 1 2 3; do
    run_bunnies velum-bunnymark "$@"
    vc+=("$CPU_MS")
    vf+=("$FPS")
    run_bunnies cairo_bunnymark "$@"
    cc+=("$CPU_MS")
    cf+=("$FPS")
  done
  awk -v label="$label" -v vc="$(median "${vc[@]}")" -v cc="$(median "${cc[@]}")" \
      -v vf="$(median "${vf[@]}")" -v cf="$(median "${cf[@]}")" \
      -v vruns="${vc[*]}" -v cruns="${cc[*]}" 'BEGIN {
    printf "%s: velum %.3f ms CPU per frame (%.1f fps), cairo %.3f ms (%.1f fps), ratio velum/cairo %.2f\n",
           label, vc, vf, cc, cf, (cc > 0 ? vc / cc : 0)
    printf "    runs, ms CPU per frame: velum %s; cairo %s\n", vruns, cruns
  }'
}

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
