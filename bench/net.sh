#!/usr/bin/env bash
# bash bench/net.sh BUILD_DIR: URL loading through the framework's loaders against curl, on a
# server this script starts on 127.0.0.1 (tests/platform/net/http_server.py). It measures and
# asserts nothing; it exits 0 unless something it needs cannot run. Three figures:
#   (a) 200 small GETs at once: velum-loaders (200 URLLoaders in the running loop) against
#       curl --parallel --parallel-max 50, as ratios of wall time and of CPU time (user + sys);
#   (b) one 50 MB body: velum-loaders at 30 fps against curl, as a ratio of throughput, over the
#       whole run and less a run of the same program fetching an empty body (start-up and exit);
#   (c) the CPU share of velum-loaders while its one transfer waits on a server that sent the
#       headers and then nothing, over 5 s (utime + stime from /proc/PID/stat).
# Each of (a) and (b) runs three times; the ratios compare the medians. Takes well under a minute.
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
  rm -rf "$work"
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

# Runs a command under /usr/bin/time; prints "wall cpu" (seconds), or fails.
timed() {
  if ! /usr/bin/time -f '%e %U %S' -o "$work/time" timeout 40 "$@" 2>"$work/stderr"; then
    echo "net.sh: failed: $*" >&2
    tail -n 5 "$work/stderr" >&2
    return 1
  fi
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$work/time"
}
# The median of three runs' "wall cpu" lines, one figure per column.
median() { sort -n -k"$1" | awk -v k="$1" 'NR == 2 {print $k}'; }
# Three runs' "wall cpu" lines as "wall/cpu, wall/cpu, wall/cpu".
runs() { awk '{printf "%s%s/%s", (NR > 1 ? ", " : ""), $1, $2} END {print ""}' "$1"; }

# (a) 200 small GETs.
: >"$work/small.urls"
: >"$work/small.curl"
for i in $(seq 0 199); do
  echo "$base/echo/small/$i" >>"$work/small.urls"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$base/echo/small/$i" >>"$work/small.curl"
done
: >"$work/a.velum"
: >"$work/a.curl"
for run in 1 2 3; do
  timed "$loaders" "$work/small.urls" >>"$work/a.velum" || exit 1
  timed curl --parallel --parallel-max 50 -s -K "$work/small.curl" >>"$work/a.curl" || exit 1
done
vw=$(median 1 <"$work/a.velum"); vc=$(median 2 <"$work/a.velum")
cw=$(median 1 <"$work/a.curl"); cc=$(median 2 <"$work/a.curl")
echo "(a) 200 small GETs, wall s / cpu s per run:"
echo "    velum-loaders: $(runs "$work/a.velum")"
echo "    curl -Z 50:    $(runs "$work/a.curl")"
awk -v vw="$vw" -v vc="$vc" -v cw="$cw" -v cc="$cc" 'BEGIN {
  printf "    median velum/curl: wall %.2f (%.3f / %.3f s), cpu %.2f (%.3f / %.3f s)\n",
    vw / cw, vw, cw, (cc > 0 ? vc / cc : 0), vc, cc }'

# (b) one 50 MB body, and one empty body to tell the programs' start-up and end from the transfer.
size=$((50 * 1024 * 1024))
echo "$base/bytes/$size" >"$work/big.urls"
echo "$base/empty" >"$work/empty.urls"
for f in b.velum b.curl e.velum e.curl; do : >"$work/$f"; done
for run in 1 2 3; do
  timed "$loaders" --fps 30 "$work/big.urls" >>"$work/b.velum" || exit 1
  timed curl -s -o /dev/null "$base/bytes/$size" >>"$work/b.curl" || exit 1
  timed "$loaders" --fps 30 "$work/empty.urls" >>"$work/e.velum" || exit 1
  timed curl -s -o /dev/null "$base/empty" >>"$work/e.curl" || exit 1
done
vw=$(median 1 <"$work/b.velum"); cw=$(median 1 <"$work/b.curl")
vc=$(median 2 <"$work/b.velum"); cc=$(median 2 <"$work/b.curl")
ve=$(median 1 <"$work/e.velum"); ce=$(median 1 <"$work/e.curl")
echo "(b) 50 MB body, wall s/cpu s per run:"
echo "    velum-loaders --fps 30: $(runs "$work/b.velum")   (empty body: $(runs "$work/e.velum"))"
echo "    curl:                   $(runs "$work/b.curl")   (empty body: $(runs "$work/e.curl"))"
awk -v vw="$vw" -v cw="$cw" -v vc="$vc" -v cc="$cc" -v ve="$ve" -v ce="$ce" -v n="$size" 'BEGIN {
  printf "    median throughput, whole run: velum %.0f MB/s, curl %.0f MB/s, velum/curl %.2f (cpu %.3f / %.3f s)\n",
    n / vw / 1e6, n / cw / 1e6, cw / vw, vc, cc
  if (vw > ve && cw > ce)
    printf "    less the empty-body run:      velum %.0f MB/s, curl %.0f MB/s, velum/curl %.2f\n",
      n / (vw - ve) / 1e6, n / (cw - ce) / 1e6, (cw - ce) / (vw - ve)
  else
    print "    less the empty-body run: not measurable (the body took no longer than the empty run)" }'

# (c) one transfer waiting on a stalled server.
echo "$base/stall" >"$work/stall.urls"
"$loaders" --fps 30 "$work/stall.urls" 2>/dev/null &
loader=$!
sleep 1 # start-up and the request itself are not what is measured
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
kill "$loader"; wait "$loader" 2>/dev/null; loader=

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit 0
