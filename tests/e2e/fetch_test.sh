# velum-fetch against the local HTTP test server: bodies, event lines and their order, exit
# statuses, request options reaching the server, output files and the progress bar. Needs no
# display: the program runs headless by itself.
source "$(dirname "$0")/lib.sh"

FETCH=$BUILD/velum-fetch
SERVER_SCRIPT=$(cd "$(dirname "$0")/../platform/net" && pwd)/http_server.py
SERVER_PID=

stop_server() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  cleanup
}
trap stop_server EXIT

[ -x "$FETCH" ] || fail "no $FETCH"

python3 "$SERVER_SCRIPT" > "$WORK/server.out" 2> "$WORK/server.err" &
SERVER_PID=$!
server_listens() { grep -q '^PORT [0-9]*$' "$WORK/server.out"; }
eventually server_listens || fail "the test server did not start: $(cat "$WORK/server.err")"
PORT=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$WORK/server.out" | head -n1)
BASE="http://127.0.0.1:$PORT"

# Runs velum-fetch with the given arguments, with no display and without VELUM_HEADLESS (the
# program sets it itself); stdout goes to $WORK/out, stderr to $WORK/err, the status to $STATUS.
fetch() {
  STATUS=0
  ( cd "$WORK" && exec env -u DISPLAY -u VELUM_HEADLESS timeout "$HANG_SECONDS" "$FETCH" "$@" ) \
    > "$WORK/out" 2> "$WORK/err" || STATUS=$?
}

expect_status() { [ "$STATUS" -eq "$1" ] || fail "$2: exit status $STATUS, expected $1; stderr: $(cat "$WORK/err")"; }
out_has() { grep -qF -- "$1" "$WORK/out" || fail "stdout lacks $1: $(cat "$WORK/out")"; }
err_has() { grep -qF -- "$1" "$WORK/err" || fail "stderr lacks $1: $(cat "$WORK/err")"; }
size_of() { wc -c < "$1" | tr -d ' '; }
# The event lines with every progress line shortened to "progress" and repeats of it merged.
event_shape() { sed -E 's#^progress [0-9]+/[0-9]+$#progress#' "$WORK/err" | uniq; }

# A GET: the body on stdout, then open, progress..., status 200 and complete with the body's size.
fetch "$BASE/echo/x"
expect_status 0 "GET /echo/x"
out_has '"path": "/echo/x"'
out_has '"method": "GET"'
n=$(size_of "$WORK/out")
[ "$(event_shape)" = "$(printf 'open\nprogress\nstatus 200\ncomplete %s' "$n")" ] \
  || fail "GET events out of order: $(cat "$WORK/err")"
[ "$(grep '^progress ' "$WORK/err" | tail -n1)" = "progress $n/$n" ] \
  || fail "the last progress line is not the whole body of $n bytes: $(cat "$WORK/err")"
echo "ok: GET prints the body and open, progress, status 200, complete $n"

# Method, body and header reach the server.
fetch -X POST -d 'a=1&b=2' -H 'X-Test: yes' "$BASE/echo/post"
expect_status 0 "POST"
out_has '"method": "POST"'
out_has '"body": "a=1&b=2"'
out_has '"x-test": "yes"'
out_has '"content-type": "application/x-www-form-urlencoded"'
echo "ok: -X POST -d -H reach the server"

# -d alone posts; -X keeps its method over -d's; a Content-Type header replaces the default one.
fetch -d 'k=v' "$BASE/echo/implied"
expect_status 0 "-d alone"
out_has '"method": "POST"'
fetch -X PUT -d 'put body' -H 'Content-Type: text/plain' "$BASE/echo/put"
expect_status 0 "PUT"
out_has '"method": "PUT"'
out_has '"body": "put body"'
out_has '"content-type": "text/plain"'
echo "ok: -d implies POST, -X wins over it, -H Content-Type replaces the default"

# Credentials and cookies.
fetch -u user:secret "$BASE/basic"
expect_status 0 "basic credentials"
[ "$(cat "$WORK/out")" = "basic welcome" ] || fail "basic: $(cat "$WORK/out")"
fetch -u user:secret --digest "$BASE/digest"
expect_status 0 "digest credentials"
[ "$(cat "$WORK/out")" = "digest welcome" ] || fail "digest: $(cat "$WORK/out")"
fetch -u user:wrong "$BASE/basic"
expect_status 1 "wrong credentials"
err_has "status 401"
fetch -b 'c=3' "$BASE/echo/cookie"
expect_status 0 "cookie"
out_has '"cookie": "c=3"'
echo "ok: -u (basic and --digest) and -b reach the server"

# A status over 399: status 404, then the error, no complete, exit 1.
fetch "$BASE/status/404"
expect_status 1 "/status/404"
[ "$(tail -n2 "$WORK/err")" = "$(printf 'status 404\nerror HTTP status code 404')" ] \
  || fail "404 events: $(cat "$WORK/err")"
! grep -q '^complete' "$WORK/err" || fail "404 completed: $(cat "$WORK/err")"
echo "ok: /status/404 gives status 404, error, exit 1"

# A refused connection: a port that was free a moment ago and that nobody listens on.
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fetch "http://127.0.0.1:$free_port/"
expect_status 1 "refused port"
tail -n1 "$WORK/err" | grep -q '^error .' || fail "refused port: $(cat "$WORK/err")"
! grep -q '^complete' "$WORK/err" || fail "refused port completed: $(cat "$WORK/err")"
echo "ok: a refused port gives $(tail -n1 "$WORK/err"), exit 1"

# Usage errors: exit 2, a usage line, nothing fetched.
for args in "" "--bogus $BASE/echo" "-H NoColon $BASE/echo" "--format xml $BASE/echo" "-o" \
  "$BASE/echo/a $BASE/echo/b"; do
  # shellcheck disable=SC2086
  fetch $args
  expect_status 2 "usage error [$args]"
  err_has "usage: velum-fetch"
  [ ! -s "$WORK/out" ] || fail "usage error [$args] wrote to stdout"
done
echo "ok: usage errors exit 2 with a usage line"

# -o FILE: the body goes to the file, nothing to stdout.
fetch -o "$WORK/body.json" "$BASE/echo/file"
expect_status 0 "-o"
[ ! -s "$WORK/out" ] || fail "-o also wrote to stdout"
grep -qF '"path": "/echo/file"' "$WORK/body.json" || fail "-o file: $(cat "$WORK/body.json")"
tail -n1 "$WORK/err" | grep -qx "complete $(size_of "$WORK/body.json")" || fail "-o events: $(cat "$WORK/err")"
echo "ok: -o writes the body to the file"

# --progress-bar over 5 MB of binary data: a bar redrawn with \r instead of progress lines, the
# bytes exact, and the load still ends with complete.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(5 * 1024 * 1024)))' > "$WORK/big.expected"
fetch --progress-bar --format binary -o "$WORK/big" "$BASE/big"
expect_status 0 "--progress-bar"
grep -q $'\r' "$WORK/err" || fail "no bar redrawn with \\r: $(cat -A "$WORK/err" | head -c 2000)"
! grep -q '^progress ' "$WORK/err" || fail "progress lines beside the bar"
cmp -s "$WORK/big" "$WORK/big.expected" || fail "the binary body differs from what the server sent"
[ "$(tail -n1 "$WORK/err")" = "complete 5242880" ] || fail "--progress-bar end: $(tail -n2 "$WORK/err" | cat -A)"
tr '\r' '\n' < "$WORK/err" | grep -q '^status 200$' || fail "no status line after the bar: $(cat -A "$WORK/err" | tail -c 500)"
echo "ok: --progress-bar draws a bar, the 5 MB body is exact, complete 5242880"

# A local path loads at once: the file's bytes, complete, and no network events.
printf 'a=1&b=2;c' > "$WORK/vars.txt"
fetch "$WORK/vars.txt"
expect_status 0 "local file"
[ "$(cat "$WORK/out")" = "a=1&b=2;c" ] || fail "local file body: $(cat "$WORK/out")"
[ "$(cat "$WORK/err")" = "complete 9" ] || fail "local file events: $(cat "$WORK/err")"
fetch --format variables "$WORK/vars.txt"
expect_status 0 "local file as variables"
[ "$(cat "$WORK/out")" = "$(printf 'a=1\nb=2\nc=')" ] || fail "variables: $(cat "$WORK/out")"
fetch "$WORK/missing.txt"
expect_status 1 "missing local file"
[ "$(tail -n1 "$WORK/err")" = "error Could not open file \"$WORK/missing.txt\"" ] || fail "missing file: $(cat "$WORK/err")"
echo "ok: local paths load at once, as text or variables, and a missing one fails"

echo "PASS: fetch"
