/*
 * Applies image filters (blur, drop shadow, glow, bevel, colour matrix and convolution) to layers
 * of premultiplied 0xAARRGGBB pixels that carry their own position. Each entry point runs the spec
 * through sanitised before using it. applyFilter then picks the filter by kind. filterRect and
 * filterMargins predict how far a filter grows a layer, and the blur, shadow and bevel filters
 * size their output with filterRect, so prediction and result agree. Shadow, glow and bevel build
 * a separate alpha plane, blur it with boxBlur<1> and derive colour from it; the plain blur runs
 * boxBlur<4> on the pixels themselves. A relaxed atomic counts chain runs, bumped only through
 * countFilterChainRun.
 */
#include "module/surface/Filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velum::platform {

namespace {

    // Only counts; relaxed ordering is enough because no other data is published through it.
    std::atomic<uint64_t> g_chainRuns {0};

    double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

    // round(c * a / 255) for 0 <= c, a <= 255.
    inline uint32_t mul255(uint32_t c, uint32_t a)
    {
        // The +128 rounds, and adding t >> 8 before the last shift stands in for dividing by 255:
        // c = a = 255 gives t = 65153, 65153 + 254 = 65407, and 65407 >> 8 = 255.
        uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    }

    // A premultiplied pixel of colour rgb and coverage a.
    inline uint32_t solid(uint32_t rgb, uint32_t a)
    {
        // Coverage 0 gives the all-zero pixel whatever rgb is, as premultiplied transparency must.
        return (a << 24) | (mul255((rgb >> 16) & 255, a) << 16) | (mul255((rgb >> 8) & 255, a) << 8)
            | mul255(rgb & 255, a);
    }

    // Every channel of premultiplied p times a / 255.
    inline uint32_t scale(uint32_t p, uint32_t a)
    {
        // Shortcuts for the two common coverages; the general path would give the same result.
        if (a == 255)
            return p;
        if (a == 0)
            return 0;
        return (mul255(p >> 24, a) << 24) | (mul255((p >> 16) & 255, a) << 16) | (mul255((p >> 8) & 255, a) << 8)
            | mul255(p & 255, a);
    }

    // Porter-Duff OVER of premultiplied pixels.
    inline uint32_t over(uint32_t src, uint32_t dst)
    {
        uint32_t sa = src >> 24;
        // A zero dst is transparent black, so src is the answer unchanged; an opaque src hides dst
        // entirely.
        if (sa == 255 || dst == 0)
            return src;
        if (sa == 0)
            return dst;
        uint32_t k = 255 - sa;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            // Alpha is handled like the colour channels (src + dst × (255 − sa) / 255); the min
            // keeps rounding from carrying into the next channel.
            uint32_t v = ((src >> shift) & 255) + mul255((dst >> shift) & 255, k);
            out |= std::min(v, 255u) << shift;
        }
        return out;
    }

    inline uint32_t straight(uint32_t p)
    {
        uint32_t a = p >> 24;
        // Alpha 0 yields 0 even if colour bits are set; an opaque pixel is already straight.
        if (a == 255 || a == 0)
            return a == 0 ? 0 : p;
        // Rounded c × 255 / a, clamped because a premultiplied channel above its alpha would
        // overflow. For example, a = 128 and c = 64 give 128.
        auto ch = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
        return (a << 24) | (ch((p >> 16) & 255) << 16) | (ch((p >> 8) & 255) << 8) | ch(p & 255);
    }

    inline uint32_t premultiplied(uint32_t argb) { return solid(argb & 0xFFFFFF, argb >> 24); }

    inline int clampByte(double v)
    {
        // The negated test sends NaN as well as negatives to 0; other values round half up.
        if (!(v > 0))
            return 0;
        if (v >= 255)
            return 255;
        return int(v + 0.5);
    }

    // The offset of a shadow or bevel, in whole pixels.
    void offsetOf(const FilterSpec& s, int& dx, int& dy)
    {
        // The angle is in degrees. Distance 4 at 45° gives 2.83 on each axis, so dx = dy = 3.
        double rad = s.angle * std::numbers::pi / 180.0;
        dx = int(std::lround(s.distance * std::cos(rad)));
        dy = int(std::lround(s.distance * std::sin(rad)));
    }

    // The alpha channel of `in` placed in a plane of w x h at (ox, oy) relative to the plane's
    // origin; `inverse` stores 255 - alpha, with 255 outside the input.
    std::vector<uint8_t> alphaPlane(const PixelLayer& in, int planeX, int planeY, int w, int h, bool inverse)
    {
        // The inverse plane starts at 255 so that, for inner effects, everything outside the input
        // counts as the source of shadow.
        std::vector<uint8_t> plane(size_t(w) * size_t(h), inverse ? 255 : 0);
        for (int y = 0; y < in.height; ++y) {
            int py = in.y + y - planeY;
            if (py < 0 || py >= h)
                continue;
            for (int x = 0; x < in.width; ++x) {
                int px = in.x + x - planeX;
                if (px < 0 || px >= w)
                    continue;
                // Input pixels are row-major with a stride of in.width; only the top byte (alpha)
                // is kept.
                uint8_t a = uint8_t(in.pixels[size_t(y) * size_t(in.width) + size_t(x)] >> 24);
                plane[size_t(py) * size_t(w) + size_t(px)] = inverse ? uint8_t(255 - a) : a;
            }
        }
        return plane;
    }

    // Coverage times strength, clamped, times alpha: the alpha of a shadow or glow pixel.
    struct AlphaScale {
        // The table is built once per filter call, so each pixel costs a lookup. With strength 2
        // and alpha 0.5, v = 100 maps to min(255, 200) × 0.5 = 100.
        uint8_t table[256];
        AlphaScale(double strength, double alpha)
        {
            for (int v = 0; v < 256; ++v)
                table[v] = uint8_t(clampByte(std::min(255.0, v * strength) * alpha));
        }
    };

    PixelLayer blurFilter(const PixelLayer& in, const FilterSpec& s)
    {
        // The output covers the grown rectangle; the input is copied in at its offset and the
        // margins start transparent, so the blur can spread into them.
        IRect r = filterRect(in.rect(), s);
        PixelLayer out(r.x, r.y, r.width, r.height);
        for (int y = 0; y < in.height; ++y)
            std::memcpy(&out.pixels[size_t(in.y - r.y + y) * size_t(r.width) + size_t(in.x - r.x)],
                &in.pixels[size_t(y) * size_t(in.width)], size_t(in.width) * 4);
        int q = s.quality;
        // All four bytes of each pixel are blurred alike, alpha included, which keeps the result
        // premultiplied.
        boxBlur<4>(reinterpret_cast<uint8_t*>(out.pixels.data()), out.width, out.height, blurPassRadius(s.blurX, q),
            blurPassRadius(s.blurY, q), q);
        return out;
    }

    // Drop shadow and glow (a glow is a shadow at distance 0).
    PixelLayer shadowFilter(const PixelLayer& in, const FilterSpec& s)
    {
        IRect r = filterRect(in.rect(), s);
        PixelLayer out(r.x, r.y, r.width, r.height);
        int q = s.quality;
        int rx = blurPassRadius(s.blurX, q), ry = blurPassRadius(s.blurY, q);
        int dx = 0, dy = 0;
        if (s.kind == FilterSpec::DROP_SHADOW)
            offsetOf(s, dx, dy);
        AlphaScale scaleA(s.strength, s.alpha);
        uint32_t rgb = s.color & 0xFFFFFF;

        // The shadow's coverage is computed on a plane around the input wide enough that the blur
        // never reaches its border, then read back shifted by the offset.
        int padX = rx * q + std::abs(dx) + 1, padY = ry * q + std::abs(dy) + 1;
        int px = in.x - padX, py = in.y - padY, pw = in.width + 2 * padX, ph = in.height + 2 * padY;
        // An inner effect takes its shadow from outside the shape, hence the inverted plane.
        std::vector<uint8_t> plane = alphaPlane(in, px, py, pw, ph, s.inner);
        boxBlur<1>(plane.data(), pw, ph, rx, ry, q);
        auto coverage = [&](int gx, int gy) -> uint32_t {
            // Sampling at the position minus the offset is what moves the shadow by (dx, dy).
            int lx = gx - dx - px, ly = gy - dy - py;
            // The unsigned casts reject negative and too-large coordinates in one compare each.
            // Beyond the plane, an inner shadow is full and an outer one empty.
            if (unsigned(lx) >= unsigned(pw) || unsigned(ly) >= unsigned(ph))
                return s.inner ? 255 : 0;
            return plane[size_t(ly) * size_t(pw) + size_t(lx)];
        };

        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                int gx = out.x + x, gy = out.y + y;
                uint32_t src = in.at(gx, gy);
                uint32_t sa = src >> 24;
                uint32_t shadow = solid(rgb, scaleA.table[coverage(gx, gy)]);
                uint32_t p;
                // The inner shadow is clipped to the object's alpha and laid over it, unless
                // knockout or hideObject drops the object.
                if (s.inner) {
                    shadow = scale(shadow, sa); // only inside the object
                    p = (s.knockout || s.hideObject) ? shadow : over(shadow, src);
                } else if (s.knockout) {
                    p = scale(shadow, 255 - sa);
                } else if (s.hideObject) {
                    p = shadow;
                } else {
                    // The ordinary case draws the object over its shadow.
                    p = over(src, shadow);
                }
                out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = p;
            }
        return out;
    }

    PixelLayer bevelFilter(const PixelLayer& in, const FilterSpec& s)
    {
        IRect r = filterRect(in.rect(), s);
        PixelLayer out(r.x, r.y, r.width, r.height);
        int q = s.quality;
        int rx = blurPassRadius(s.blurX, q), ry = blurPassRadius(s.blurY, q);
        int dx = 0, dy = 0;
        offsetOf(s, dx, dy);
        // The padding counts the offset twice because the plane is read at both plus and minus the
        // offset.
        int padX = rx * q + std::abs(dx) * 2 + 1, padY = ry * q + std::abs(dy) * 2 + 1;
        int px = in.x - padX, py = in.y - padY, pw = in.width + 2 * padX, ph = in.height + 2 * padY;
        std::vector<uint8_t> plane = alphaPlane(in, px, py, pw, ph, false);
        boxBlur<1>(plane.data(), pw, ph, rx, ry, q);
        auto blurred = [&](int gx, int gy) -> int {
            int lx = gx - px, ly = gy - py;
            if (unsigned(lx) >= unsigned(pw) || unsigned(ly) >= unsigned(ph))
                return 0;
            return plane[size_t(ly) * size_t(pw) + size_t(lx)];
        };
        AlphaScale highlight(s.strength, s.highlightAlpha), shade(s.strength, s.shadowAlpha);

        // The light falls from the side opposite the offset: where the blurred shape rises towards
        // the offset direction the edge faces the light (highlight), where it falls it faces away.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                int gx = out.x + x, gy = out.y + y;
                // diff runs from −255 to 255, and its magnitude indexes the tables. At 0 the shade
                // table gives coverage 0, a transparent pixel.
                int diff = blurred(gx + dx, gy + dy) - blurred(gx - dx, gy - dy);
                uint32_t bevel = diff > 0 ? solid(s.highlightColor & 0xFFFFFF, highlight.table[diff])
                                          : solid(s.shadowColor & 0xFFFFFF, shade.table[-diff]);
                uint32_t src = in.at(gx, gy);
                uint32_t sa = src >> 24;
                // An inner bevel is kept only over the object, an outer one only off it, and a
                // full one everywhere.
                if (s.bevelType == FilterSpec::BEVEL_INNER)
                    bevel = scale(bevel, sa);
                else if (s.bevelType == FilterSpec::BEVEL_OUTER)
                    bevel = scale(bevel, 255 - sa);
                // Knockout leaves the bevel alone; otherwise it is drawn over the object.
                out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = s.knockout ? bevel : over(bevel, src);
            }
        return out;
    }

    PixelLayer colorMatrixFilter(const PixelLayer& in, const FilterSpec& s)
    {
        PixelLayer out = in;
        // sanitised clears a malformed matrix, so the layer passes through unchanged.
        if (s.matrix.size() != 20)
            return out;
        const double* m = s.matrix.data();
        for (uint32_t& p : out.pixels) {
            // The matrix works on straight channels in byte units. Each row is R, G, B and A
            // coefficients plus an offset added in 0..255 units; the identity rows (1 on the
            // diagonal, 0 elsewhere) return the pixel up to unpremultiply rounding.
            uint32_t c = straight(p);
            double ch[4] = {double((c >> 16) & 255), double((c >> 8) & 255), double(c & 255), double(c >> 24)};
            int res[4];
            for (int row = 0; row < 4; ++row) {
                const double* k = m + row * 5;
                res[row] = clampByte(k[0] * ch[0] + k[1] * ch[1] + k[2] * ch[2] + k[3] * ch[3] + k[4]);
            }
            p = premultiplied(
                (uint32_t(res[3]) << 24) | (uint32_t(res[0]) << 16) | (uint32_t(res[1]) << 8) | uint32_t(res[2]));
        }
        return out;
    }

    PixelLayer convolutionFilter(const PixelLayer& in, const FilterSpec& s)
    {
        // A kernel cleared by sanitised leaves the input unchanged.
        if (s.matrixX < 1 || s.matrixY < 1 || s.matrix.size() != size_t(s.matrixX) * size_t(s.matrixY))
            return in;
        PixelLayer out(in.x, in.y, in.width, in.height);
        // The kernel is applied to straight colour, so the pixels are unpremultiplied once up
        // front.
        std::vector<uint32_t> src(in.pixels.size());
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = straight(in.pixels[i]);
        // The colour read beyond the edge when clamping is off: s.color with s.alpha as its alpha.
        uint32_t outside = (uint32_t(clampByte(s.alpha * 255)) << 24) | (s.color & 0xFFFFFF);
        // For an even side the centre falls right of middle; a side of 4 puts it at index 2.
        int cx = s.matrixX / 2, cy = s.matrixY / 2;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < s.matrixY; ++j)
                    for (int i = 0; i < s.matrixX; ++i) {
                        double k = s.matrix[size_t(j) * size_t(s.matrixX) + size_t(i)];
                        if (k == 0)
                            continue;
                        int sx = x + i - cx, sy = y + j - cy;
                        uint32_t p;
                        // Inside the input the pixel is read directly; otherwise clamp repeats the
                        // nearest edge pixel, and without clamp the outside colour is used.
                        if (sx >= 0 && sx < in.width && sy >= 0 && sy < in.height)
                            p = src[size_t(sy) * size_t(in.width) + size_t(sx)];
                        else if (s.clamp)
                            p = src[size_t(std::clamp(sy, 0, in.height - 1)) * size_t(in.width)
                                + size_t(std::clamp(sx, 0, in.width - 1))];
                        else
                            p = outside;
                        sum[0] += k * double((p >> 16) & 255);
                        sum[1] += k * double((p >> 8) & 255);
                        sum[2] += k * double(p & 255);
                        sum[3] += k * double(p >> 24);
                    }
                uint32_t own = src[size_t(y) * size_t(in.width) + size_t(x)];
                // Each channel sum is divided, biased and clamped; sanitised has already made the
                // divisor non-zero.
                auto v = [&](int c) { return uint32_t(clampByte(sum[c] / s.divisor + s.bias)); };
                // preserveAlpha keeps the pixel's own alpha and ignores the kernel's alpha sum.
                uint32_t a = s.preserveAlpha ? own >> 24 : v(3);
                out.pixels[size_t(y) * size_t(in.width) + size_t(x)]
                    = premultiplied((a << 24) | (v(0) << 16) | (v(1) << 8) | v(2));
            }
        return out;
    }

    // One pass of a running box sum over `n` samples `stride` bytes apart, from `src` into `dst`
    // (which may not alias), samples outside [0, n) counting as 0.
    template <int CHANNELS>
    inline void boxLine(const uint8_t* src, uint8_t* dst, int n, size_t stride, int r, uint64_t mul, uint32_t half)
    {
        // The first window is [−r, r]; indices below 0 contribute nothing, so only samples 0..r
        // are summed.
        uint32_t sum[CHANNELS] = {};
        for (int i = 0; i <= r && i < n; ++i)
            for (int c = 0; c < CHANNELS; ++c)
                sum[c] += src[size_t(i) * stride + size_t(c)];
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < CHANNELS; ++c)
                dst[size_t(i) * stride + size_t(c)] = uint8_t((uint64_t(sum[c] + half) * mul) >> 32);
            // The window slides: the sample entering at i + r + 1 is added and the one leaving at
            // i − r is removed, each only when it lies inside the line.
            int add = i + r + 1, sub = i - r;
            if (add < n)
                for (int c = 0; c < CHANNELS; ++c)
                    sum[c] += src[size_t(add) * stride + size_t(c)];
            if (sub >= 0)
                for (int c = 0; c < CHANNELS; ++c)
                    sum[c] -= src[size_t(sub) * stride + size_t(c)];
        }
    }

} // namespace

// Negative sizes become 0, and the pixels start as transparent zeros.
PixelLayer::PixelLayer(int x, int y, int width, int height)
    : x(x)
    , y(y)
    , width(std::max(0, width))
    , height(std::max(0, height))
    , pixels(size_t(this->width) * size_t(this->height), 0)
{
}

FilterSpec sanitised(const FilterSpec& spec)
{
    FilterSpec s = spec;
    // NaN blur becomes 0; other values are clamped to 0..MAX_BLUR.
    auto blur = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, MAX_BLUR); };
    s.blurX = blur(s.blurX);
    s.blurY = blur(s.blurY);
    s.quality = std::clamp(s.quality, 0, MAX_QUALITY);
    s.distance = std::isnan(s.distance) ? 0 : std::clamp(s.distance, -MAX_DISTANCE, MAX_DISTANCE);
    s.angle = finiteOr(s.angle, 0);
    s.alpha = std::isnan(s.alpha) ? 0 : std::clamp(s.alpha, 0.0, 1.0);
    s.highlightAlpha = std::isnan(s.highlightAlpha) ? 0 : std::clamp(s.highlightAlpha, 0.0, 1.0);
    s.shadowAlpha = std::isnan(s.shadowAlpha) ? 0 : std::clamp(s.shadowAlpha, 0.0, 1.0);
    s.strength = std::isnan(s.strength) ? 0 : std::clamp(s.strength, 0.0, MAX_STRENGTH);
    // A bevel type out of range falls back to inner.
    if (s.bevelType < FilterSpec::BEVEL_INNER || s.bevelType > FilterSpec::BEVEL_FULL)
        s.bevelType = FilterSpec::BEVEL_INNER;
    bool finiteMatrix = std::all_of(s.matrix.begin(), s.matrix.end(), [](double v) { return std::isfinite(v); });
    // Clearing the matrix makes the colour matrix filter leave pixels unchanged.
    if (s.kind == FilterSpec::COLOR_MATRIX && (s.matrix.size() != 20 || !finiteMatrix))
        s.matrix.clear(); // neutral
    if (s.kind == FilterSpec::CONVOLUTION) {
        bool fits = s.matrixX >= 1 && s.matrixY >= 1 && s.matrixX <= MAX_KERNEL_SIDE && s.matrixY <= MAX_KERNEL_SIDE
            && s.matrix.size() == size_t(s.matrixX) * size_t(s.matrixY);
        if (!fits || !finiteMatrix) {
            s.matrix.clear();
            s.matrixX = s.matrixY = 0;
        }
        // A zero or non-finite divisor becomes 1, so the division by the divisor in the
        // convolution filter stays finite.
        if (!std::isfinite(s.divisor) || s.divisor == 0)
            s.divisor = 1;
        s.bias = finiteOr(s.bias, 0);
    }
    return s;
}

int blurPassRadius(double amount, int quality)
{
    // Amounts of 1 or less, NaN, or a quality below 1 mean no blur.
    if (!(amount > 1) || quality < 1)
        return 0;
    amount = std::min(amount, MAX_BLUR);
    quality = std::min(quality, MAX_QUALITY);
    // One box of width w has variance (w² − 1) / 12, so quality passes of width w match the
    // variance of a single box of width amount. For amount 9 at quality 1 this gives w = 9 and
    // radius 4; at quality 3, w ≈ 5.26 and radius 2.
    double w = std::sqrt((amount * amount - 1) / quality + 1);
    return int(std::lround((w - 1) / 2));
}

FilterMargins filterMargins(const FilterSpec& s)
{
    FilterMargins m;
    // Each pass spreads the blur by its radius, so a layer grows by radius × passes on each side.
    int bx = blurPassRadius(s.blurX, s.quality) * std::max(0, std::min(s.quality, MAX_QUALITY));
    int by = blurPassRadius(s.blurY, s.quality) * std::max(0, std::min(s.quality, MAX_QUALITY));
    switch (s.kind) {
    case FilterSpec::BLUR:
        m = {bx, by, bx, by};
        break;
    case FilterSpec::GLOW:
        // An inner glow stays inside the shape and adds no margin.
        if (!s.inner)
            m = {bx, by, bx, by};
        break;
    case FilterSpec::DROP_SHADOW:
        if (!s.inner) {
            int dx = 0, dy = 0;
            offsetOf(s, dx, dy);
            // The offset moves growth from one side to the other: bx = 4 and dx = 3 give left 1
            // and right 7.
            m = {std::max(0, bx - dx), std::max(0, by - dy), std::max(0, bx + dx), std::max(0, by + dy)};
        }
        break;
    case FilterSpec::BEVEL:
        // An inner bevel stays inside the object; other types grow by the blur plus the offset
        // magnitude on every side.
        if (s.bevelType != FilterSpec::BEVEL_INNER) {
            int dx = 0, dy = 0;
            offsetOf(s, dx, dy);
            int ex = bx + std::abs(dx), ey = by + std::abs(dy);
            m = {ex, ey, ex, ey};
        }
        break;
    case FilterSpec::COLOR_MATRIX:
    case FilterSpec::CONVOLUTION:
        break;
    }
    return m;
}

IRect filterRect(const IRect& source, const FilterSpec& spec)
{
    // An empty rectangle is returned unchanged, so an empty layer never grows; the Rect overload
    // below has no such check.
    if (source.isEmpty())
        return source;
    FilterMargins m = filterMargins(sanitised(spec));
    return {source.x - m.left, source.y - m.top, source.width + m.left + m.right, source.height + m.top + m.bottom};
}

Rect filterRect(const Rect& source, const FilterSpec& spec)
{
    FilterMargins m = filterMargins(sanitised(spec));
    return {source.x - m.left, source.y - m.top, source.width + m.left + m.right, source.height + m.top + m.bottom};
}

IRect filterChainRect(const IRect& source, const std::vector<FilterSpec>& chain)
{
    IRect r = source;
    // Margins add up along the chain, since each filter grows the previous result.
    for (const auto& f : chain)
        r = filterRect(r, f);
    return r;
}

PixelLayer applyFilter(const PixelLayer& input, const FilterSpec& spec)
{
    // An empty layer passes through every filter unchanged.
    if (input.width == 0 || input.height == 0)
        return input;
    FilterSpec s = sanitised(spec);
    switch (s.kind) {
    case FilterSpec::BLUR:
        return blurFilter(input, s);
    case FilterSpec::DROP_SHADOW:
    case FilterSpec::GLOW:
        return shadowFilter(input, s);
    case FilterSpec::BEVEL:
        return bevelFilter(input, s);
    case FilterSpec::COLOR_MATRIX:
        return colorMatrixFilter(input, s);
    case FilterSpec::CONVOLUTION:
        return convolutionFilter(input, s);
    }
    // A kind outside the switch leaves the layer as it was.
    return input;
}

PixelLayer applyFilters(PixelLayer layer, const std::vector<FilterSpec>& chain)
{
    // The layer is taken by value, and each filter's output becomes the next filter's input.
    for (const auto& f : chain)
        layer = applyFilter(layer, f);
    return layer;
}

template <int CHANNELS> void boxBlur(uint8_t* data, int width, int height, int rx, int ry, int passes)
{
    if (width <= 0 || height <= 0 || passes <= 0)
        return;
    const size_t px = CHANNELS;
    if (rx > 0) {
        uint32_t w = uint32_t(2 * rx + 1);
        // mul is 2³² / w rounded up; paired with the added half it turns the sum into a rounded
        // mean without a division per pixel.
        uint64_t mul = ((uint64_t(1) << 32) + w - 1) / w;
        std::vector<uint8_t> line(size_t(width) * px);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * size_t(width) * px;
            for (int p = 0; p < passes; ++p) {
                // boxLine must not read and write the same buffer, so each pass reads from a copy
                // of the row.
                std::memcpy(line.data(), row, line.size());
                boxLine<CHANNELS>(line.data(), row, width, px, rx, mul, w / 2);
            }
        }
    }
    if (ry > 0) {
        // Columns are summed side by side, one row at a time, so every access runs along memory.
        uint32_t w = uint32_t(2 * ry + 1);
        uint64_t mul = ((uint64_t(1) << 32) + w - 1) / w;
        uint32_t half = w / 2;
        size_t rowBytes = size_t(width) * px;
        // Each vertical pass reads a copy of the whole image, because the rows it writes are still
        // needed as the window's inputs.
        std::vector<uint8_t> copy(rowBytes * size_t(height));
        std::vector<uint32_t> sum(rowBytes);
        for (int p = 0; p < passes; ++p) {
            std::memcpy(copy.data(), data, copy.size());
            std::fill(sum.begin(), sum.end(), 0);
            // The window for row 0 covers rows 0..ry; rows above the image count as 0.
            for (int y = 0; y <= ry && y < height; ++y) {
                const uint8_t* row = copy.data() + size_t(y) * rowBytes;
                for (size_t i = 0; i < rowBytes; ++i)
                    sum[i] += row[i];
            }
            for (int y = 0; y < height; ++y) {
                uint8_t* out = data + size_t(y) * rowBytes;
                for (size_t i = 0; i < rowBytes; ++i)
                    out[i] = uint8_t((uint64_t(sum[i] + half) * mul) >> 32);
                int add = y + ry + 1, sub = y - ry;
                if (add < height) {
                    const uint8_t* row = copy.data() + size_t(add) * rowBytes;
                    for (size_t i = 0; i < rowBytes; ++i)
                        sum[i] += row[i];
                }
                if (sub >= 0) {
                    const uint8_t* row = copy.data() + size_t(sub) * rowBytes;
                    for (size_t i = 0; i < rowBytes; ++i)
                        sum[i] -= row[i];
                }
            }
        }
    }
}

// Only the one-channel and four-channel forms are compiled here; other channel counts have no
// definition to link against.
template void boxBlur<1>(uint8_t*, int, int, int, int, int);
template void boxBlur<4>(uint8_t*, int, int, int, int, int);

// A relaxed load only counts runs; it orders no other memory.
uint64_t filterChainRuns() { return g_chainRuns.load(std::memory_order_relaxed); }
void countFilterChainRun() { g_chainRuns.fetch_add(1, std::memory_order_relaxed); }

} // namespace velum::platform
