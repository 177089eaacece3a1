#!/usr/bin/env bash
# bash bench/net.sh BUILD_DIR: URL loading through the framework's loaders against curl, on a
# server this script starts on 127.0.0.1 (tests/platform/net/http_server.py). It measures and
# asserts nothing; it exits 0 unless something it needs cannot run. Three figures:
#   (a) 200 small GETs at once: velum-loaders (200 URLLoaders in the running loop) against
#       curl --parallel --parallel-max 50, as ratios of wall time and of CPU time (user + sys),
#       and of CPU time less each program's run fetching one empty body (start-up and exit);
#   (b) one 50 MB body: velum-loaders at 30 fps against curl, as a ratio of throughput over each
#       program's own transfer time (request to last byte);
#   (c) the CPU share of velum-loaders while its one transfer waits on a server that sent the
#       headers and then nothing, over 5 s (perf stat, or utime + stime from /proc/PID/stat).
# (a) runs five times, (b) seven; the ratios compare the medians. Takes well under a minute.
set -u
build=${1:?usage: bash bench/net.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
loaders=$build/velum-loaders
for need in "$loaders" /usr/bin/time; do
  [ -x "$need" ] || { echo "net.sh: $need is missing (build the velum-loaders target)" >&2; exit 1; }
done
for tool in python3 curl; do
  command -v "$tool" >/dev/null || { echo "net.sh: $tool is not installed" >&2; exit 1; }
done
export VELUM_HEADLESS=1 SDL_AUDIODRIVER=dummy

work=$(mktemp -d)
server=
loader=
cleanup() {
  [ -n "$loader" ] && kill "$loader" 2>/dev/null && wait "$loader" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work" "${shm:-}"
}
trap cleanup EXIT

# The test server, tuned so that its own limits do not become the figures: a listen backlog that
# holds curl's 50 connections at once (with Python's default of 5 the others wait for SYN retries
# of 1 s, 2 s, 4 s...), and no Nagle delay (Python sends a response's headers and body in two
# writes; the second then waits up to 40 ms for the client's delayed ACK on every reused
# connection, which paces small GETs at one per connection per 40 ms whatever the client does).
python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import http_server
http_server.ThreadingHTTPServer.request_queue_size = 256
http_server.Handler.disable_nagle_algorithm = True
sys.argv = sys.argv[:1]
http_server.main()
' "$here/tests/platform/net" >"$work/port" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/port" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^PORT /{print $2}' "$work/port")
[ -n "$port" ] || { echo "net.sh: the test server did not start" >&2; exit 1; }
base=http://127.0.0.1:$port
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command; prints "wall cpu transfer" in seconds, or fails. Wall time is taken around it;
# CPU time (user + system) by `perf stat` where it works (to the microsecond), else by
# /usr/bin/time (in steps of 10 ms); transfer time is the last number the command printed on
# standard output (velum-loaders --report, curl -w '%{time_total}'), or 0 if none.
if perf stat -x, -e task-clock true >/dev/null 2>&1; then cpu_tool=perf; else cpu_tool=time; fi
timed() {
  local t0 t1 ok=0
  t0=$(date +%s.%N)
  if [ "$cpu_tool" = perf ]; then
    perf stat -x, -e task-clock -o "$work/time" timeout 40 "$@" >"$work/stdout" 2>"$work/stderr" || ok=1
  else
    /usr/bin/time -f '%U %S' -o "$work/time" timeout 40 "$@" >"$work/stdout" 2>"$work/stderr" || ok=1
  fi
  t1=$(date +%s.%N)
  if [ "$ok" != 0 ]; then
    echo "net.sh: failed: $*" >&2
    tail -n 5 "$work/stderr" >&2
    return 1
  fi
  local cpu transfer
  if [ "$cpu_tool" = perf ]; then
    cpu=$(awk -F, '/task-clock/ {printf "%.4f", $1 / 1000}' "$work/time")
  else
    cpu=$(awk '{printf "%.4f", $1 + $2}' "$work/time")
  fi
  transfer=$(grep -oE '[0-9]+\.[0-9]+' "$work/stdout" | tail -n 1)
  awk -v a="$t0" -v b="$t1" -v c="$cpu" -v x="${transfer:-0}" 'BEGIN {printf "%.4f %.4f %.4f\n", b - a, c, x}'
}
# The median of the runs' lines, one figure per column.
median() { sort -n -k"$1" | awk -v k="$1" '{v[NR] = $k} END {print v[int((NR + 1) / 2)]}'; }
# The runs' lines as "wall/cpu, wall/cpu, ...".
runs() { awk '{printf "%s%s/%s", (NR > 1 ? ", " : ""), $1, $2} END {print ""}' "$1"; }
# The runs' transfer times.
transfers() { awk '{printf "%s%s", (NR > 1 ? ", " : ""), $3} END {print ""}' "$1"; }

# (a) 200 small GETs.
: >"$work/small.urls"
: >"$work/small.curl"
for i in $(seq 0 199); do
  echo "$base/echo/small/$i" >>"$work/small.urls"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$base/echo/small/$i" >>"$work/small.curl"
done
: >"$work/a.velum"
: >"$work/a.curl"
# The same programs fetching one empty body: their start-up and exit, which the loads' own cost
# is told from. (velum-loaders loads the native module and its 80-odd libraries at start-up.)
echo "$base/empty" >"$work/empty.urls"
: >"$work/a.velum.once"
: >"$work/a.curl.once"
for run in 1 2 3 4 5; do
  timed "$loaders" --report "$work/small.urls" >>"$work/a.velum" || exit 1
  timed curl --parallel --parallel-max 50 -s -K "$work/small.curl" >>"$work/a.curl" || exit 1
  timed "$loaders" --report "$work/empty.urls" >>"$work/a.velum.once" || exit 1
  timed curl -s -o /dev/null "$base/empty" >>"$work/a.curl.once" || exit 1
done
vw=$(median 1 <"$work/a.velum"); vc=$(median 2 <"$work/a.velum")
cw=$(median 1 <"$work/a.curl"); cc=$(median 2 <"$work/a.curl")
v1=$(median 2 <"$work/a.velum.once"); c1=$(median 2 <"$work/a.curl.once")
echo "(a) 200 small GETs, wall s / cpu s per run (cpu by $cpu_tool):"
echo "    velum-loaders: $(runs "$work/a.velum")   (one empty body: $(runs "$work/a.velum.once"))"
echo "    curl -Z 50:    $(runs "$work/a.curl")   (one empty body: $(runs "$work/a.curl.once"))"
awk -v vw="$vw" -v vc="$vc" -v cw="$cw" -v cc="$cc" -v v1="$v1" -v c1="$c1" 'BEGIN {
  printf "    median velum/curl: wall %.2f (%.3f / %.3f s), cpu %.2f (%.3f / %.3f s)\n",
    vw / cw, vw, cw, (cc > 0 ? vc / cc : 0), vc, cc
  if (vc > v1 && cc > c1)
    printf "    cpu of the 200 loads less one empty load: velum/curl %.2f (%.3f / %.3f s)\n",
      (vc - v1) / (cc - c1), vc - v1, cc - c1 }'

# (b) one 50 MB body. Throughput is the body's size over the transfer's own time (from the
# request to the last byte: velum-loaders --report, curl's time_total), so that neither
# program's start-up and exit count; the whole runs are shown beside it.
size=$((50 * 1024 * 1024))
echo "$base/bytes/$size" >"$work/big.urls"
# curl keeps nothing of a body it writes to /dev/null, where a loader keeps all of it in memory;
# curl writing into a file in memory (/dev/shm) is shown beside it for that reason.
shm=/dev/shm/velum-net-bench.$$
for f in b.velum b.curl b.shm; do : >"$work/$f"; done
for run in 1 2 3 4 5 6 7; do
  timed "$loaders" --report --fps 30 "$work/big.urls" >>"$work/b.velum" || exit 1
  timed curl -s -o /dev/null -w '%{time_total}\n' "$base/bytes/$size" >>"$work/b.curl" || exit 1
  timed curl -s -o "$shm" -w '%{time_total}\n' "$base/bytes/$size" >>"$work/b.shm" || exit 1
  rm -f "$shm"
done
vt=$(median 3 <"$work/b.velum"); ct=$(median 3 <"$work/b.curl"); st=$(median 3 <"$work/b.shm")
vc=$(median 2 <"$work/b.velum"); cc=$(median 2 <"$work/b.curl")
echo "(b) 50 MB body, transfer s per run, then wall s/cpu s per run:"
echo "    velum-loaders --fps 30: $(transfers "$work/b.velum"); $(runs "$work/b.velum")"
echo "    curl -o /dev/null:      $(transfers "$work/b.curl"); $(runs "$work/b.curl")"
echo "    curl -o /dev/shm/...:   $(transfers "$work/b.shm"); $(runs "$work/b.shm")"
awk -v vt="$vt" -v ct="$ct" -v st="$st" -v vc="$vc" -v cc="$cc" -v n="$size" 'BEGIN {
  printf "    median throughput: velum %.0f MB/s, curl %.0f MB/s, velum/curl %.2f (median cpu %.3f / %.3f s)\n",
    n / vt / 1e6, n / ct / 1e6, ct / vt, vc, cc
  printf "    against curl into /dev/shm: %.0f MB/s, velum/curl %.2f\n", n / st / 1e6, st / vt }'

# (c) one transfer waiting on a stalled server.
echo "$base/stall" >"$work/stall.urls"
"$loaders" --fps 30 "$work/stall.urls" 2>/dev/null &
loader=$!
sleep 1 # start-up and the request itself are not what is measured
if [ "$cpu_tool" = perf ]; then
  perf stat -x, -e task-clock -p "$loader" -o "$work/stall" -- sleep 5 >/dev/null 2>&1
  kill -0 "$loader" 2>/dev/null || { echo "net.sh: velum-loaders ended while waiting on the stalled server" >&2; exit 1; }
  awk -F, '/task-clock/ {
    printf "(c) waiting on a stalled server at 30 fps: %.3f s CPU in 5 s = %.1f%% of one core (perf)\n", $1 / 1000, $1 / 50 }' "$work/stall"
else
  ticks() { awk '{print $14 + $15}' "/proc/$loader/stat" 2>/dev/null; }
  t0=$(ticks); s0=$(date +%s.%N)
  sleep 5
  t1=$(ticks); s1=$(date +%s.%N)
  if [ -z "$t0" ] || [ -z "$t1" ]; then
    echo "net.sh: velum-loaders ended while waiting on the stalled server" >&2
    exit 1
  fi
  awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$(getconf CLK_TCK)" 'BEGIN {
    printf "(c) waiting on a stalled server at 30 fps: %.2f s CPU in %.2f s = %.1f%% of one core\n",
      (t1 - t0) / hz, s1 - s0, 100 * (t1 - t0) / hz / (s1 - s0) }'
fi
kill "$loader"; wait "$loader" 2>/dev/null; loader=

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit 0
