// Grey fractal noise: improved gradient noise (quintic fade, gradients from the low four bits of
// a hashed lattice corner, trilinear interpolation) summed over octaves of doubling frequency
// and geometric weight, written into a bitmap data pixel by pixel. The arithmetic is fixed to
// the last bit: lattice cells are found by truncation toward zero, not floor, and the result is
// not clamped.
#pragma once

#include "kiln/Dynamic.h"

#include <array>
#include <vector>

namespace velum::display {

class BitmapData;

class OptimizedPerlin : public kiln::Object {
public:
    // The permutation of 0..255 of the improved-noise reference, stored twice in a row so that
    // every index the hashing forms (at most 511) is inside the table.
    static const std::array<int, 512> P;

    // An omitted octave count means 4.
    explicit OptimizedPerlin(int seed = 123, int octaves = 4, double falloff = 0.5);
    [[nodiscard]] std::string className() const override { return "velum.display.OptimizedPerlin"; }

    // The three offsets: three steps of the Park-Miller minimal standard generator in doubles
    // (a negative seed gives negative offsets).
    virtual void seedOffset(int seed);
    // Frequencies 2^i and weights falloff^i of the `octaves` octaves, and 1 / (sum of weights).
    virtual void octFreqPers(double falloff);
    // Writes every pixel of `bitmap` with setPixel32 as opaque grey. (x, y, z) is the origin in
    // pixel units; `extra` is accepted and not used.
    virtual void fill(BitmapData& bitmap, double x, double y, double z, const kiln::Dynamic& extra = {});

    // Pixel units to noise units: 1/64.
    double baseFactor;
    double iXoffset = 0;
    double iYoffset = 0;
    double iZoffset = 0;
    int octaves;
    std::vector<double> aOctFreq;
    std::vector<double> aOctPers;
    double fPersMax = 0;
};

} // namespace velum::display
