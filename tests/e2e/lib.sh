# Shared helpers of the end-to-end tests: a private Xvfb display, the program in a real window,
# screenshots with ImageMagick, and window control with xdotool.
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d)
XVFB_PID=
APP_PID=

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${XVFB2_PID:-}" ] && kill "$XVFB2_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# How long anything may take before the test calls it hung. Only a hang should fail a test: a
# loaded machine is slow, never wrong.
HANG_SECONDS=60

# Runs a command until it succeeds, every 0.1 s; fails once HANG_SECONDS have passed.
eventually() {
  local end=$((SECONDS + HANG_SECONDS))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

start_display() {
  # A display number nobody uses: Xvfb picks it and writes it to the given descriptor.
  exec 9> "$WORK/display"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  eventually test -s "$WORK/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display")"
  unset VELUM_HEADLESS
}

# A second display whose screen is WIDTHxHEIGHT; its name (":N") goes to $DISPLAY2.
start_second_display() {
  exec 8> "$WORK/display2"
  Xvfb -displayfd 8 -screen 0 "$1x24" -nolisten tcp > "$WORK/xvfb2.log" 2>&1 &
  XVFB2_PID=$!
  eventually test -s "$WORK/display2" || fail "the second Xvfb did not start"
  DISPLAY2=":$(head -n1 "$WORK/display2")"
}

# Starts a program (default: the application) with the arguments after it, in the background; its
# output goes to $WORK/app.log.
start_app() {
  local exe=${1:-$BUILD/ondrevel}
  ( cd "$WORK" && exec env VELUM_SNAPSHOT="$WORK/snapshot.png" "$exe" "${@:2}" ) > "$WORK/app.log" 2>&1 &
  APP_PID=$!
}

# Waits for a window with this exact title and prints its id.
wait_window() {
  local title=$1 id= end=$((SECONDS + HANG_SECONDS))
  while [ "$SECONDS" -lt "$end" ]; do
    id=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "no window titled $title"
}

# Screenshot of one window into a PNG.
shot() { import -window "$1" "$2"; }

# The colour of one pixel of a PNG as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*u.p{$2,$3}.r)],%[fx:int(255*u.p{$2,$3}.g)],%[fx:int(255*u.p{$2,$3}.b)]" info:; }

# How many pixels differ between two images of the same size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Waits for the application to exit; its exit status goes to $EXIT_STATUS.
wait_exit() {
  EXIT_STATUS=0
  app_gone() { ! kill -0 "$APP_PID" 2>/dev/null; }
  eventually app_gone || fail "the program did not exit"
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=
}

wmclose() { "$BUILD/wmclose" "$1"; }
