# Sourced by bench/pacing.sh and bench/bunnymark.sh: a private Xvfb display for real windows, the
# cleanup of what the script started, and the runner that compares velum-bunnymark with the
# hand-written cairo loop. The sourcing script sets SCRIPT (its name, for messages), BUILD_ARG
# (the build folder it was given) and NEEDED_PROGRAMS (what it runs besides the two bunnymarks).

die() { echo "$SCRIPT: $*" >&2; exit 1; }

BUILD=$(cd "$BUILD_ARG" 2>/dev/null && pwd) || die "no build folder $BUILD_ARG"
for exe in "${NEEDED_PROGRAMS[@]}" velum-bunnymark cairo_bunnymark velum.dso; do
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

# compare LABEL ARGS...: three alternating runs of each program with the same arguments; prints
# the medians and leaves them in VELUM_CPU, VELUM_FPS, CAIRO_CPU and CAIRO_FPS.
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
  VELUM_CPU=$(median "${vc[@]}")
  VELUM_FPS=$(median "${vf[@]}")
  CAIRO_CPU=$(median "${cc[@]}")
  CAIRO_FPS=$(median "${cf[@]}")
  awk -v label="$label" -v vc="$VELUM_CPU" -v cc="$CAIRO_CPU" -v vf="$VELUM_FPS" -v cf="$CAIRO_FPS" \
      -v vruns="${vc[*]}" -v cruns="${cc[*]}" 'BEGIN {
    printf "%s: velum %.3f ms CPU per frame (%.1f fps), cairo %.3f ms (%.1f fps), ratio velum/cairo %.2f\n",
           label, vc, vf, cc, cf, (cc > 0 ? vc / cc : 0)
    printf "    runs, ms CPU per frame: velum %s; cairo %s\n", vruns, cruns
  }'
}

