// The pixel storage of one bitmap data: a cairo image surface the renderer paints directly, with
// fast per-pixel access, the pixel operations of bitmap data and a record of what changed.
//
// Storage and rounding. An opaque surface is CAIRO_FORMAT_RGB24 (0xXXRRGGBB, the top byte is
// ignored); a transparent one is CAIRO_FORMAT_ARGB32 with premultiplied colour. Every read and
// write takes and gives straight (not premultiplied) colour, 0xRRGGBB or 0xAARRGGBB:
// - opaque surfaces round-trip every colour exactly; they report alpha 0xFF and ignore the alpha
//   they are given;
// - on transparent surfaces alpha always round-trips exactly; with alpha 255 the colour does too;
//   with alpha 0 the colour cannot be stored, so the pixel reads back as 0x00000000; with any
//   other alpha each colour channel is stored as round(c * a / 255) and read back as
//   round(stored * 255 / a), so it may come back a few steps off (more the lower the alpha).
// - setPixel on a transparent surface keeps the pixel's alpha, so on a fully transparent pixel
//   it changes nothing.
//
// Rectangles. A rectangle in surface coordinates selects the pixels from (floor(x), floor(y)),
// integer part of width by integer part of height; the result is clipped to the surface. NaN or
// infinite coordinates select nothing. Every operation clips and never touches memory outside.
//
// Cairo and direct access share the pixels. Direct writes are announced to cairo (mark dirty)
// before cairo next uses the surface, and cairo's drawing is flushed before the next direct
// access; both are a flag check on the fast path.
#pragma once

#include "module/surface/Geom.h"
#include "velum/display/BlendMode.h"

#include <cairo.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velum::platform {

// Blend modes by the index the framework sends: the framework's own list.
using display::BlendMode;

// The cairo operator a blend mode composites with (SUBTRACT, which cairo lacks, and LAYER give
// OVER; ALPHA and ERASE give DEST_IN and DEST_OUT).
[[nodiscard]] cairo_operator_t cairoOperator(BlendMode blendMode);

namespace detail {

// ceil(255 * 2^24 / a): with it, (c * k + 2^23) >> 24 is exactly round-half-up(c * 255 / a) for
// every 0 <= c <= a <= 255, without a division.
constexpr std::array<uint64_t, 256> makeUnpremultiplyTable()
{
    std::array<uint64_t, 256> t{};
    for (uint64_t a = 1; a < 256; ++a)
        t[a] = ((uint64_t(255) << 24) + a - 1) / a;
    return t;
}

inline constexpr std::array<uint64_t, 256> UNPREMULTIPLY = makeUnpremultiplyTable();

} // namespace detail

class Surface {
public:
    static constexpr int MAX_SIDE = 16384;
    static constexpr int64_t MAX_PIXELS = int64_t(1) << 28;


    // Channel flags of copyChannel and noise.
    enum Channel { RED = 1, GREEN = 2, BLUE = 4, ALPHA_CHANNEL = 8 };

    // A surface filled with rgb and alpha (alpha only counts on a transparent surface). Null for
    // a side below 1 or above MAX_SIDE, more than MAX_PIXELS pixels, or when cairo fails.
    [[nodiscard]] static std::shared_ptr<Surface> create(
        int width, int height, bool transparent, uint32_t rgb, int alpha);

    // The blend-mode index of a lower-case mode name ("multiply", "hardlight"); unknown names give NORMAL.
    [[nodiscard]] static BlendMode blendModeFromName(const std::string& name);

    // The pixel rectangle a geometric rectangle selects (see the top of this file), unclipped.
    [[nodiscard]] static IRect pixelRect(const Rect& r);

    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] bool transparent() const { return m_transparent; }
    // Makes the surface transparent or opaque, keeping every pixel's colour; pixels that lose
    // their alpha become opaque. False (and nothing changed) when disposed or out of memory.
    bool setTransparent(bool transparent);
    // Reduces every pixel to the precision of a pixel format: 0 32-bit ARGB (nothing changes),
    // 1 ARGB with 4 bits per channel, 2 RGB with 5, 6 and 5 bits, which has no alpha and makes
    // the surface opaque. Other values change nothing.
    void reduceToFormat(int format);
    [[nodiscard]] bool disposed() const { return m_surface == nullptr; }
    [[nodiscard]] IRect bounds() const { return {0, 0, m_width, m_height}; }

    // The cairo surface for drawing into or reading from; null once disposed. Pixels written
    // directly are announced to cairo first, and the next direct access flushes cairo. A caller
    // that draws into it reports the changed pixels with markChanged.
    [[nodiscard]] cairo_surface_t* cairoSurface();
    // The same for use only as a paint source: no flush is needed before the next direct access.
    [[nodiscard]] cairo_surface_t* cairoSourceSurface() const;
    // Announces direct writes to cairo; cairoSurface() and cairoSourceSurface() call it.
    void prepareForCairo() const;

    // ---- per-pixel access (the fast path) ----

    // 0xRRGGBB; 0 outside the surface.
    [[nodiscard]] uint32_t getPixel(int x, int y) const
    {
        if (!contains(x, y))
            return 0;
        uint32_t p = load(x, y);
        return (m_transparent ? unpremultiply(p) : p) & 0xFFFFFFu;
    }

    // 0xAARRGGBB; 0 outside the surface; alpha 0xFF on opaque surfaces.
    [[nodiscard]] uint32_t getPixel32(int x, int y) const
    {
        if (!contains(x, y))
            return 0;
        uint32_t p = load(x, y);
        return m_transparent ? unpremultiply(p) : (p | 0xFF000000u);
    }

    // Sets the colour and keeps the alpha; ignored outside the surface.
    void setPixel(int x, int y, uint32_t rgb)
    {
        if (!contains(x, y))
            return;
        uint32_t& p = slot(x, y);
        p = m_transparent ? premultiply((p & 0xFF000000u) | (rgb & 0xFFFFFFu)) : (0xFF000000u | rgb);
        touch(x, y);
    }

    // Sets colour and alpha (alpha ignored on opaque surfaces); ignored outside the surface.
    void setPixel32(int x, int y, uint32_t argb)
    {
        if (!contains(x, y))
            return;
        slot(x, y) = m_transparent ? premultiply(argb) : (0xFF000000u | argb);
        touch(x, y);
    }

    // ---- damage record ----

    // The union of the pixels changed since the last call (empty when none), and clears it.
    [[nodiscard]] IRect takeDirtyRect();
    // Grows with every change: a read after any change (since the previous read) returns a
    // larger value than that read. Equal values mean no pixel changed in between.
    [[nodiscard]] uint64_t version() const
    {
        if (m_changed) {
            ++m_version;
            m_changed = false;
        }
        return m_version;
    }
    // Records a change made through rawPixels() or by drawing into cairoSurface().
    void markChanged(const IRect& r);

    // ---- whole-surface and rectangle operations ----

    // Sets the pixels of r to rgb with alpha (clamped to 0..255; ignored when opaque). Replaces, no blending.
    void fillRect(const Rect& r, uint32_t rgb, int alpha);
    // Sets every pixel to argb.
    void clear(uint32_t argb);
    // Moves the pixels by (dx, dy); the uncovered area keeps its old pixels.
    void scroll(int dx, int dy);
    // Applies t to the straight colour of each pixel of r; opaque surfaces keep alpha 0xFF.
    void colorTransform(const Rect& r, const ColorTransform& t);
    // Copies srcRect of src to dest. Without mergeAlpha the source pixels replace the destination
    // ones (an opaque destination takes their colour); with it a transparent source is composited
    // over the destination. src may be this surface; overlapping areas copy as if through a buffer.
    void copyPixels(const Surface& src, const Rect& srcRect, const Point& dest, bool mergeAlpha);
    // Copies one channel (RED, GREEN, BLUE, ALPHA_CHANNEL) of srcRect of src into another channel
    // at dest. Other channel values are ignored; so is writing alpha into an opaque surface. An
    // opaque source reads alpha 0xFF.
    void copyChannel(const Surface& src, const Rect& srcRect, const Point& dest, int srcChannel, int destChannel);
    // Fills every pixel with random values in [low, high] (clamped to 0..255) in the channels of
    // channelOptions (others 0, alpha 0xFF when not chosen); grayScale puts one value in red,
    // green and blue. The same seed gives the same pixels.
    void noise(int seed, int low, int high, int channelOptions, bool grayScale);
    // The smallest rectangle holding every pixel whose (getPixel32 & mask) equals (colour & mask),
    // or differs from it when findColor is false; an empty rectangle at 0, 0 when none does.
    [[nodiscard]] Rect getColorBoundsRect(uint32_t mask, uint32_t colour, bool findColor) const;

    // The pixels of r (clipped) row by row, 4 bytes each: alpha, red, green, blue.
    [[nodiscard]] std::vector<uint8_t> getPixels(const Rect& r) const;
    // Writes pixels of r (clipped) row by row from bytes in getPixels' order, stopping when the data ends.
    void setPixels(const Rect& r, const uint8_t* data, size_t length);
    // The pixels of r (clipped) row by row as 0xAARRGGBB; replaces the contents of out.
    void getVector(const Rect& r, std::vector<uint32_t>& out) const;
    // Writes pixels of r (clipped) row by row from 0xAARRGGBB values, stopping after n.
    void setVector(const Rect& r, const uint32_t* pixels, size_t n);

    // A copy with its own pixels; null when disposed or out of memory.
    [[nodiscard]] std::shared_ptr<Surface> clone() const;
    // Frees the pixels; afterwards the surface is 0 x 0, reads give 0 and writes do nothing.
    void dispose();

    // Draws src through matrix into this surface with cairo: colour transform optional, blend
    // mode by index (unknown as NORMAL), clip in this surface's coordinates (optional), nearest
    // neighbour without smoothing, bilinear with it. An identity matrix without smoothing copies
    // an opaque source pixel for pixel. src may be this surface.
    //
    // Blend modes and cairo operators: NORMAL, LAYER -> OVER; MULTIPLY, SCREEN, LIGHTEN, DARKEN,
    // DIFFERENCE, ADD, OVERLAY, HARDLIGHT -> the cairo operator of that name; SUBTRACT -> the
    // source drawn onto a layer that is taken from the destination, max(0, dest - source) per
    // premultiplied channel (subtractPixels), the destination's alpha kept; INVERT -> white
    // painted with DIFFERENCE through the source's alpha (inverts the destination under the
    // source); ALPHA -> DEST_IN and ERASE -> DEST_OUT, which change nothing on an opaque surface
    // since it has no alpha to change.
    void draw(const Surface& src, const Matrix& matrix, const ColorTransform* colorTransform, BlendMode blendMode,
        const Rect* clip, bool smoothing);

    // ---- raw access for codecs and the renderer ----

    // Rows of rawStride() pixels in the stored form (premultiplied ARGB, or xRGB when opaque);
    // null once disposed. Writers report what they changed with markChanged().
    [[nodiscard]] uint32_t* rawPixels();
    [[nodiscard]] const uint32_t* rawPixels() const;
    [[nodiscard]] int rawStride() const { return m_stride; }

    // Straight 0xAARRGGBB to premultiplied, each colour channel rounded to nearest.
    [[nodiscard]] static uint32_t premultiply(uint32_t argb)
    {
        uint32_t a = argb >> 24;
        if (a == 255)
            return argb;
        if (a == 0)
            return 0;
        return (a << 24) | (mulDiv255((argb >> 16) & 255, a) << 16) | (mulDiv255((argb >> 8) & 255, a) << 8)
            | mulDiv255(argb & 255, a);
    }

    // Premultiplied to straight 0xAARRGGBB, each colour channel rounded to nearest (half up).
    [[nodiscard]] static uint32_t unpremultiply(uint32_t p)
    {
        uint32_t a = p >> 24;
        if (a == 255)
            return p;
        if (a == 0)
            return 0;
        uint64_t k = detail::UNPREMULTIPLY[a];
        auto channel = [k](uint32_t c) {
            uint32_t v = uint32_t((c * k + (uint64_t(1) << 23)) >> 24);
            return v > 255 ? 255u : v;
        };
        return (a << 24) | (channel((p >> 16) & 255) << 16) | (channel((p >> 8) & 255) << 8) | channel(p & 255);
    }

    // round(c * a / 255) for 0 <= c, a <= 255.
    [[nodiscard]] static uint32_t mulDiv255(uint32_t c, uint32_t a)
    {
        uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    }

private:
    Surface(cairo_surface_t* surface, int width, int height, bool transparent);

    [[nodiscard]] bool contains(int x, int y) const
    {
        return unsigned(x) < unsigned(m_width) && unsigned(y) < unsigned(m_height);
    }

    [[nodiscard]] uint32_t load(int x, int y) const
    {
        syncForDirectAccess();
        return m_pixels[size_t(y) * size_t(m_stride) + size_t(x)];
    }

    [[nodiscard]] uint32_t& slot(int x, int y)
    {
        syncForDirectAccess();
        return m_pixels[size_t(y) * size_t(m_stride) + size_t(x)];
    }

    // Branches rather than conditional moves, and a flag rather than a counter: in the usual
    // sweeps over a surface the box rarely grows, so most writes store nothing here, and no
    // chain of stores and reloads links one pixel's write to the next.
    void touch(int x, int y)
    {
        if (x < m_dirtyX0)
            m_dirtyX0 = x;
        if (x > m_dirtyX1)
            m_dirtyX1 = x;
        if (y < m_dirtyY0)
            m_dirtyY0 = y;
        if (y > m_dirtyY1)
            m_dirtyY1 = y;
        m_changed = true;
    }

    void syncForDirectAccess() const
    {
        if (m_needsFlush) [[unlikely]]
            flushCairo();
    }

    void flushCairo() const;
    // Records a change of the pixels of r (already clipped) made directly.
    void changed(const IRect& r);
    // Stored form of a straight colour for this surface.
    [[nodiscard]] uint32_t storedOf(uint32_t argb) const
    {
        return m_transparent ? premultiply(argb) : (0xFF000000u | argb);
    }
    // Straight colour of a stored value of this surface.
    [[nodiscard]] uint32_t straightOf(uint32_t p) const { return m_transparent ? unpremultiply(p) : (0xFF000000u | p); }
    [[nodiscard]] uint32_t* row(int y) const { return m_pixels + size_t(y) * size_t(m_stride); }
    // The straight pixels of a (clipped) rectangle of src, row by row.
    [[nodiscard]] static std::vector<uint32_t> readStraight(const Surface& src, const IRect& r);

    // Hot members first: they are what the per-pixel calls touch.
    uint32_t* m_pixels = nullptr;
    int m_stride = 0; // in pixels
    int m_width = 0;
    int m_height = 0;
    bool m_transparent = false;
    mutable bool m_needsFlush = false;
    // Set by every change and folded into m_version when the version is read.
    mutable bool m_changed = false;
    int m_dirtyX0 = INT_MAX, m_dirtyY0 = INT_MAX, m_dirtyX1 = INT_MIN, m_dirtyY1 = INT_MIN; // inclusive
    mutable uint64_t m_version = 1;

    cairo_surface_t* m_surface = nullptr;
    // The version cairo last knew of; direct writes since then need a cairo_surface_mark_dirty.
    // It starts behind so that the pixels written at creation are announced too.
    mutable uint64_t m_cairoVersion = 0;
};

} // namespace velum::platform
