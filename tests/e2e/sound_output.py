#!/usr/bin/env python3
"""Describes what SDL's disk audio driver wrote: 32-bit float stereo frames at RATE Hz.

Usage: sound_output.py FILE [RATE]. Prints one line:
  seconds=S left_peak=L right_peak=R hertz=F
S is the time from the first to the last sample louder than 1/1000 of full scale, the peaks are
the largest magnitudes on each side, F the left side's frequency from its rising zero crossings
over that time (0 when silent).
"""
import array
import sys


def main():
    path = sys.argv[1]
    rate = float(sys.argv[2]) if len(sys.argv) > 2 else 44100.0
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) - len(data) % 8])
    left = samples[0::2]
    right = samples[1::2]
    loud = [i for i in range(len(left)) if abs(left[i]) > 1e-3 or abs(right[i]) > 1e-3]
    if not loud:
        print("seconds=0 left_peak=0 right_peak=0 hertz=0")
        return
    first, last = loud[0], loud[-1]
    rising = sum(1 for i in range(first + 1, last + 1) if left[i - 1] < 0 <= left[i])
    seconds = (last - first + 1) / rate
    print("seconds=%.4f left_peak=%.4f right_peak=%.4f hertz=%.1f" % (
        seconds, max(abs(x) for x in left), max(abs(x) for x in right), rising / seconds))


main()
