// Image filters on premultiplied ARGB32 pixels (the form of cairo's image surfaces): blur, drop
// shadow, glow, colour matrix, convolution and bevel. The renderer runs them on a display object
// drawn offscreen; bitmap data runs them through applyFilter. Pure pixel code: no cairo, no nodes.
#pragma once

#include "module/surface/Geom.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velum::platform {

// One filter's parameters, as read from a framework filter object. Every value is taken as
// given; sanitised() turns what cannot be drawn (NaN, negative or huge blurs, a matrix of the
// wrong size, a zero divisor) into neutral values, so a filter never fails and never allocates
// beyond its bounded extent.
struct FilterSpec {
    enum Kind { BLUR, DROP_SHADOW, GLOW, COLOR_MATRIX, CONVOLUTION, BEVEL };
    enum BevelType { BEVEL_INNER, BEVEL_OUTER, BEVEL_FULL };

    Kind kind = BLUR;
    // Blur in pixels along each axis, and the number of box passes.
    double blurX = 4, blurY = 4;
    int quality = 1;
    // Shadows, glows and bevels.
    double distance = 4, angle = 45; // offset length in pixels, direction in degrees (0 = +x, 90 = +y)
    uint32_t color = 0; // 0xRRGGBB
    double alpha = 1;
    double strength = 1;
    bool inner = false, knockout = false, hideObject = false;
    uint32_t highlightColor = 0xFFFFFF, shadowColor = 0;
    double highlightAlpha = 1, shadowAlpha = 1;
    int bevelType = BEVEL_INNER;
    // Colour matrix: 4 rows (red, green, blue, alpha) of 5 (the four channels, then an offset in 0..255).
    std::vector<double> matrix;
    // Convolution.
    int matrixX = 0, matrixY = 0;
    double divisor = 1, bias = 0;
    bool preserveAlpha = true, clamp = true;

    [[nodiscard]] bool operator==(const FilterSpec&) const = default;
};

// Limits of what a filter may ask for; beyond them the value is clamped (blur, strength, quality,
// distance) or the filter is neutral (kernel size).
constexpr double MAX_BLUR = 255;
constexpr int MAX_QUALITY = 15;
constexpr double MAX_DISTANCE = 1024;
constexpr double MAX_STRENGTH = 255;
constexpr int MAX_KERNEL_SIDE = 31;

// The filter with every value made drawable (see FilterSpec).
[[nodiscard]] FilterSpec sanitised(const FilterSpec& spec);

// The radius of each of `quality` box passes for a blur of `amount` pixels: the box width w
// keeps the variance of one box of width `amount` over all passes, q (w^2 - 1) / 12 =
// (amount^2 - 1) / 12, rounded to the odd width 2r + 1. 0 for no blur (amount <= 1, NaN).
[[nodiscard]] int blurPassRadius(double amount, int quality);

// Pixels on each side by which a filter's output can extend beyond its input.
struct FilterMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
[[nodiscard]] FilterMargins filterMargins(const FilterSpec& spec);
// The area a filter's output covers for input covering `source`.
[[nodiscard]] IRect filterRect(const IRect& source, const FilterSpec& spec);
[[nodiscard]] Rect filterRect(const Rect& source, const FilterSpec& spec);

// A block of premultiplied ARGB pixels placed at (x, y) of some pixel grid; rows are `width`
// pixels long. Everything outside the block is transparent.
struct PixelLayer {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;

    PixelLayer() = default;
    PixelLayer(int x, int y, int width, int height);
    [[nodiscard]] IRect rect() const { return {x, y, width, height}; }
    // The pixel at grid position (gx, gy); transparent outside the block.
    [[nodiscard]] uint32_t at(int gx, int gy) const
    {
        int lx = gx - x, ly = gy - y;
        if (unsigned(lx) >= unsigned(width) || unsigned(ly) >= unsigned(height))
            return 0;
        return pixels[size_t(ly) * size_t(width) + size_t(lx)];
    }
};

// Runs one filter; the result covers filterRect(input.rect(), spec).
[[nodiscard]] PixelLayer applyFilter(const PixelLayer& input, const FilterSpec& spec);
// Runs a chain in order.
[[nodiscard]] PixelLayer applyFilters(PixelLayer layer, const std::vector<FilterSpec>& chain);
// The union of the output areas of a chain for input covering `source`.
[[nodiscard]] IRect filterChainRect(const IRect& source, const std::vector<FilterSpec>& chain);

// Box blur of interleaved 8-bit channels (CHANNELS bytes per pixel, rows of `width` pixels), in
// place: `passes` passes of a box of 2 rx + 1 pixels along x, then of 2 ry + 1 along y, each an
// average rounded half up, pixels outside the block counting as 0. Running sums: the cost per
// pixel does not depend on the radius.
template <int CHANNELS> void boxBlur(uint8_t* data, int width, int height, int rx, int ry, int passes);

// How many times filter chains have been run on display objects (the renderer's layer cache
// counts here); tests read it to see that a cached result was reused.
[[nodiscard]] uint64_t filterChainRuns();
void countFilterChainRun();

} // namespace velum::platform
