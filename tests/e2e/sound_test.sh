# velum-play and velum-tone through SDL's disk audio driver, which writes what would have been
# played into a file in real time: what each program played (length, level, pitch, side), that it
# ends only once the sound has played, and its exit statuses. Needs no display or sound card.
source "$(dirname "$0")/lib.sh"

PLAY=$BUILD/velum-play
TONE=$BUILD/velum-tone
DESCRIBE=$(cd "$(dirname "$0")" && pwd)/sound_output.py
[ -x "$PLAY" ] && [ -x "$TONE" ] || fail "velum-play or velum-tone is not built"

# A 1 s, 440 Hz sine at half of full scale, mono 16-bit WAV.
python3 - "$WORK/sine.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b"".join(struct.pack("<h", round(16384 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(44100)))
w.close()
PY
echo "not a sound" > "$WORK/text.wav"

# Runs a program with the disk driver; sets STATUS and ELAPSED (seconds), and DESCRIPTION to
# sound_output.py's line for what it played.
run() {
  STATUS=0
  rm -f "$WORK/out.raw"
  local begun=$(date +%s.%N)
  env -u DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/out.raw" timeout "$HANG_SECONDS" "$@" \
    > "$WORK/stdout" 2> "$WORK/stderr" || STATUS=$?
  ELAPSED=$(awk -v a="$begun" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
  DESCRIPTION=$( [ -f "$WORK/out.raw" ] && python3 "$DESCRIBE" "$WORK/out.raw" || echo "seconds=0 no output")
}
field() { echo "$DESCRIPTION" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
# near VALUE EXPECTED TOLERANCE
near() { awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN {exit !(v >= e - t && v <= e + t)}'; }
expect() {
  local what=$1 value=$2 expected=$3 tolerance=$4
  near "$value" "$expected" "$tolerance" || fail "$what: $value, expected $expected +- $tolerance ($DESCRIPTION)"
}

# Each case: arguments, then the seconds, left peak, right peak and pitch expected.
while read -r seconds left right hertz args; do
  run "$PLAY" $args "$WORK/sine.wav"
  [ "$STATUS" -eq 0 ] || fail "velum-play $args: exit status $STATUS: $(cat "$WORK/stderr")"
  expect "velum-play $args: seconds played" "$(field seconds)" "$seconds" 0.03
  expect "velum-play $args: left peak" "$(field left_peak)" "$left" 0.02
  expect "velum-play $args: right peak" "$(field right_peak)" "$right" 0.02
  expect "velum-play $args: pitch" "$(field hertz)" "$hertz" 5
  # It ends after the sound: never before it could have played, less the one buffer the device
  # takes ahead of what it plays (under 50 ms).
  awk -v e="$ELAPSED" -v s="$seconds" 'BEGIN {exit !(e >= s - 0.05)}' || fail "velum-play $args ended after $ELAPSED s"
  echo "ok: velum-play $args: $DESCRIPTION, ended after $ELAPSED s"
done <<'CASES'
1.0 0.5 0.5 440
2.0 0.5 0.5 440 --loops 2
0.5 0.5 0.5 440 --start 500
1.0 0.25 0.25 440 --volume 0.5
1.0 0.5 0 440 --pan -1
CASES

run "$TONE" --seconds 0.5 --volume 0.5 1000
[ "$STATUS" -eq 0 ] || fail "velum-tone: exit status $STATUS: $(cat "$WORK/stderr")"
expect "velum-tone: seconds played" "$(field seconds)" 0.5 0.03
expect "velum-tone: level" "$(field left_peak)" 0.5 0.02
expect "velum-tone: pitch" "$(field hertz)" 1000 5
awk -v e="$ELAPSED" 'BEGIN {exit !(e >= 0.45)}' || fail "velum-tone ended after $ELAPSED s"
echo "ok: velum-tone: $DESCRIPTION"

# What cannot be played: a message and status 1; a wrong command line: the usage and status 2.
while read -r expected text args; do
  run $args
  [ "$STATUS" -eq "$expected" ] || fail "$args: exit status $STATUS, expected $expected"
  grep -qF -- "$text" "$WORK/stderr" || fail "$args: stderr lacks \"$text\": $(cat "$WORK/stderr")"
  echo "ok: $args: status $STATUS"
done <<CASES
1 velum-play: $PLAY $WORK/missing.wav
1 sound $PLAY $WORK/text.wav
2 usage: $PLAY
2 usage: $PLAY --loops 0 $WORK/sine.wav
2 usage: $TONE
2 usage: $TONE --seconds -1 440
CASES
echo "ok: sound examples"
