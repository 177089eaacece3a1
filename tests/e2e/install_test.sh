#!/usr/bin/env bash
# Velum as a user outside this repository gets it: installed into a prefix, every example built
# there on its own twice (CMake package, pkg-config), hello run from both in a real window where a
# click on the square turns it orange; and an installed program finds the modules with no
# environment variable set. (examples_test.sh runs the other examples.)
source "$(dirname "$0")/lib.sh"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.log" 2>&1 || fail "install: $(tail -n5 "$WORK/install.log")"
for f in include/velum/app/Run.h include/velum/display/Sprite.h include/kiln/Object.h; do
  [ -f "$PREFIX/$f" ] || fail "not installed: $f"
done
for name in libvelum.a velum.dso std.dso VelumConfig.cmake velum.pc; do
  [ -n "$(find "$PREFIX" -name "$name" -print -quit)" ] || fail "not installed: $name"
done
[ -x "$PREFIX/bin/velum-fetch" ] || fail "not installed: bin/velum-fetch"

# Nothing from the build may leak into what the installed files find.
unset LD_LIBRARY_PATH KILNRT KILNPATH VELUM_LOAD_DEBUG

# Every example, as a user would copy its folder: with its own CMakeLists.txt, and with pkg-config.
pc=$(dirname "$(find "$PREFIX" -name velum.pc -print -quit)")
for example in hello drawing drag noise tween fetch play tone bunnymark; do
  cmake -S "$SOURCE/examples/$example" -B "$WORK/$example-cmake" -DCMAKE_PREFIX_PATH="$PREFIX" > "$WORK/cmake.log" 2>&1 \
    || fail "configuring $example: $(tail -n5 "$WORK/cmake.log")"
  cmake --build "$WORK/$example-cmake" -j "$(nproc)" > "$WORK/build.log" 2>&1 || fail "building $example: $(tail -n5 "$WORK/build.log")"
  # shellcheck disable=SC2046
  g++ "$SOURCE/examples/$example/"*.cpp $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs velum) -o "$WORK/$example-pc" \
    > "$WORK/pc.log" 2>&1 || fail "building $example with pkg-config: $(tail -n5 "$WORK/pc.log")"
done

# An installed command-line program, started from a folder without modules, reads a local file.
echo "installed" > "$WORK/file.txt"
out=$(cd "$WORK" && "$PREFIX/bin/velum-fetch" "$WORK/file.txt" 2> "$WORK/fetch.err") || fail "velum-fetch: $(cat "$WORK/fetch.err")"
[ "$out" = "installed" ] || fail "velum-fetch printed '$out'"

start_display
for hello in "$WORK/hello-cmake/hello" "$WORK/hello-pc"; do
  start_app "$hello"
  wid=$(wait_window hello)
  eventually sh -c "import -window $wid $WORK/before.png && [ \"\$(convert $WORK/before.png -format '%[fx:int(255*u.p{160,140}.b)]' info:)\" = 204 ]" \
    || fail "$hello: no blue square"
  [ "$(pixel "$WORK/before.png" 10 10)" = "255,255,255" ] || fail "$hello: the stage is not white"
  xdotool mousemove --window "$wid" 160 140 click 1
  eventually sh -c "import -window $wid $WORK/after.png && [ \"\$(convert $WORK/after.png -format '%[fx:int(255*u.p{160,140}.r)]' info:)\" = 238 ]" \
    || fail "$hello: the click did not turn the square orange"
  [ "$(pixel "$WORK/after.png" 160 140)" = "238,136,51" ] || fail "$hello: square is $(pixel "$WORK/after.png" 160 140)"
  wmclose "$wid"
  wait_exit
  [ "$EXIT_STATUS" = 0 ] || fail "$hello: exit status $EXIT_STATUS: $(tail -n5 "$WORK/app.log")"
done
echo "ok: installed; the examples built with the CMake package and with pkg-config; hello from both reacts to a click"
