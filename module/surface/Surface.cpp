/*
 * Surface keeps the pixels of one cairo image surface (ARGB32 when transparent, RGB24 otherwise)
 * and edits them directly, passing values through storedOf and straightOf between the caller's
 * ARGB and the stored form. Each direct edit calls syncForDirectAccess first and records its area
 * with changed(), which grows an inclusive dirty rectangle that takeDirtyRect reads and resets.
 * prepareForCairo marks the cairo surface dirty only when the version has moved past
 * m_cairoVersion. draw paints through cairo and then sets m_cairoVersion itself. Caller rectangles
 * go through pixelRect and are clipped to bounds before any row is touched.
 */
#include "module/surface/Surface.h"

#include "module/surface/PixelBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace velum::platform {

namespace {

// Edges are clamped to this before conversion, so widths and sums of a position and a size
// never overflow an int. No surface reaches it.
constexpr double COORD_LIMIT = 1 << 29;

// Floors and then limits to plus or minus COORD_LIMIT: -3.5 gives -4, and 1e12 gives 536870912.
int floorCoord(double v) { return int(std::clamp(std::floor(v), -COORD_LIMIT, COORD_LIMIT)); }

// Bit position of a channel within an ARGB word. The same RED/GREEN/BLUE/ALPHA_CHANNEL values
// serve as bit flags in noise. Callers treat 32 as a rejected code.
uint32_t shiftOfChannel(int channel)
{
    switch (channel) {
    case Surface::RED:
        return 16;
    case Surface::GREEN:
        return 8;
    case Surface::BLUE:
        return 0;
    case Surface::ALPHA_CHANNEL:
        return 24;
    default:
        return 32; // not a channel
    }
}

// One channel of a colour transform as a table over the 256 input values. NaN results give 0.
std::array<uint8_t, 256> channelTable(double multiplier, double offset)
{
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        double r = v * multiplier + offset;
        // The result is truncated, not rounded: a multiplier of 0.5 with an offset of 10 maps 255
        // to 137.5 and stores 137.
        table[size_t(v)] = r >= 0 ? uint8_t(std::min(r, 255.0)) : 0; // NaN fails r >= 0
    }
    return table;
}

struct ColorTables {
    std::array<uint8_t, 256> r, g, b, a;

    explicit ColorTables(const ColorTransform& t)
        : r(channelTable(t.redMultiplier, t.redOffset))
        , g(channelTable(t.greenMultiplier, t.greenOffset))
        , b(channelTable(t.blueMultiplier, t.blueOffset))
        , a(channelTable(t.alphaMultiplier, t.alphaOffset))
    {
    }

    [[nodiscard]] uint32_t apply(uint32_t argb, bool keepAlpha) const
    {
        // keepAlpha leaves the alpha byte untouched; colorTransform sets it on opaque surfaces so
        // their alpha stays 255.
        uint32_t alpha = keepAlpha ? argb >> 24 : a[argb >> 24];
        return (alpha << 24) | (uint32_t(r[(argb >> 16) & 255]) << 16) | (uint32_t(g[(argb >> 8) & 255]) << 8)
            | b[argb & 255];
    }
};

// Premultiplied source over premultiplied destination.
uint32_t over(uint32_t s, uint32_t d)
{
    // inv is how much of the destination shows through; an opaque source (inv 0) simply replaces
    // it.
    uint32_t inv = 255 - (s >> 24);
    if (inv == 0)
        return s;
    uint32_t out = 0;
    // The alpha byte (shift 24) is composed by the same formula as the colours: source alpha 0x80
    // over an opaque destination gives 128 + 255 x 127 / 255 = 255.
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= (((s >> shift) & 255) + Surface::mulDiv255((d >> shift) & 255, inv)) << shift;
    return out;
}

// The Park-Miller minimal standard generator: deterministic for a seed, never 0.
class MinStdRandom {
public:
    explicit MinStdRandom(int seed)
    {
        // The seed is folded into the generator's range; a seed of 0 becomes 2147483646, and a
        // negative seed of -5 becomes 2147483641.
        int64_t s = int64_t(seed) % 2147483647;
        if (s <= 0)
            s += 2147483646;
        m_state = uint64_t(s);
    }

    uint32_t next()
    {
        // The state stays below 2^31, so the product with 16807 stays below 2^46 and fits the
        // 64-bit state without overflow.
        m_state = m_state * 16807 % 2147483647;
        return uint32_t(m_state);
    }

private:
    uint64_t m_state;
};

} // namespace

// ---- creation and lifetime ----

Surface::Surface(cairo_surface_t* surface, int width, int height, bool transparent)
    : m_pixels(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)))
    , m_stride(cairo_image_surface_get_stride(surface) / 4)
    , m_width(width)
    , m_height(height)
    , m_transparent(transparent)
    , m_surface(surface)
{
}

std::shared_ptr<Surface> Surface::create(int width, int height, bool transparent, uint32_t rgb, int alpha)
{
    // The pixel count is multiplied in 64 bits so that two large sides cannot overflow before
    // being compared with MAX_PIXELS.
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE || int64_t(width) * height > MAX_PIXELS)
        return nullptr;
    cairo_surface_t* cs
        = cairo_image_surface_create(transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    // Pixels are addressed as 32-bit words with stride / 4, so a stride that is not a multiple of
    // 4 is refused.
    if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(cs)
        || cairo_image_surface_get_stride(cs) % 4 != 0) {
        cairo_surface_destroy(cs);
        return nullptr;
    }
    std::shared_ptr<Surface> s(new (std::nothrow) Surface(cs, width, height, transparent));
    // The Surface was never built, so it does not own cs yet and the cairo surface is freed here.
    if (!s) {
        cairo_surface_destroy(cs);
        return nullptr;
    }
    // Alpha is clamped to 0..255 and the colour is cut to 24 bits before storedOf converts the
    // fill to the stored form.
    uint32_t fill = s->storedOf((uint32_t(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0xFFFFFFu));
    for (int y = 0; y < height; ++y)
        std::fill_n(s->row(y), width, fill);
    // A new surface has no change to report: cairo has not seen it yet and nothing shows it.
    return s;
}

// The new cairo surface is created before anything changes, so on failure the surface keeps its
// old format and pixels. On success every pixel is made opaque, which drops any alpha when the
// surface becomes opaque.
bool Surface::setTransparent(bool transparent)
{
    if (!m_surface)
        return false;
    if (transparent == m_transparent)
        return true;
    cairo_surface_t* cs
        = cairo_image_surface_create(transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, m_width, m_height);
    if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(cs)
        || cairo_image_surface_get_stride(cs) % 4 != 0) {
        cairo_surface_destroy(cs);
        return false;
    }
    syncForDirectAccess();
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(cs));
    const int stride = cairo_image_surface_get_stride(cs) / 4;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            // Every pixel comes out opaque (an opaque surface's pixels all are), and an opaque
            // colour is stored the same way on both kinds of surface.
            pixels[size_t(y) * size_t(stride) + size_t(x)] = 0xFF000000u | (straightOf(row(y)[x]) & 0xFFFFFFu);
        }
    cairo_surface_destroy(m_surface);
    m_surface = cs;
    m_pixels = pixels;
    m_stride = stride;
    m_transparent = transparent;
    // The new cairo surface has not seen these pixels.
    m_cairoVersion = 0;
    changed(bounds());
    return true;
}

// Format 1 cuts every channel to 4 bits. Format 2 makes the surface opaque and cuts its colour to
// 5, 6 and 5 bits.
void Surface::reduceToFormat(int format)
{
    if (!m_surface || (format != 1 && format != 2))
        return;
    if (format == 2)
        setTransparent(false);
    // Keeps the top n bits and repeats them into the low bits so that full scale stays full: n = 4
    // maps 0xAB to 0xAA, and n = 5 maps 0xFF to 248 | 7 = 255.
    auto bits = [](uint32_t v, int n) {
        uint32_t q = v >> (8 - n);
        return (q << (8 - n)) | (q >> (2 * n - 8));
    };
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            uint32_t p = getPixel32(x, y);
            uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (format == 1)
                p = bits(a, 4) << 24 | bits(r, 4) << 16 | bits(g, 4) << 8 | bits(b, 4);
            else
                p = 0xFF000000u | bits(r, 5) << 16 | bits(g, 6) << 8 | bits(b, 5);
            setPixel32(x, y, p);
        }
}

Surface::~Surface()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

// Afterwards the sizes are 0 and m_surface is null, so the other operations return at their first
// check. The damage record is reset to empty (X0 > X1), and m_changed is set so the disposal
// itself is noticed.
void Surface::dispose()
{
    if (!m_surface)
        return;
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_pixels = nullptr;
    m_width = m_height = m_stride = 0;
    m_needsFlush = false;
    m_dirtyX0 = m_dirtyY0 = INT_MAX;
    m_dirtyX1 = m_dirtyY1 = INT_MIN;
    m_changed = true;
}

std::shared_ptr<Surface> Surface::clone() const
{
    if (!m_surface)
        return nullptr;
    // create with a zero fill only allocates; every row is overwritten below.
    auto copy = create(m_width, m_height, m_transparent, 0, 0);
    if (!copy)
        return nullptr;
    syncForDirectAccess();
    // Rows are copied as stored values, m_width x 4 bytes each, because the two surfaces' strides
    // may differ. The copy reports no change, like any new surface.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(copy->row(y), row(y), size_t(m_width) * 4);
    return copy;
}

BlendMode Surface::blendModeFromName(const std::string& name)
{
    static const char* const NAMES[] = {"normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
        "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight"};
    // A name's index in NAMES is taken as its BlendMode value, so this list must keep the enum's
    // order; an unknown name gives NORMAL.
    for (int i = 0; i < int(std::size(NAMES)); ++i)
        if (name == NAMES[i])
            return BlendMode(i);
    return BlendMode::NORMAL;
}

IRect Surface::pixelRect(const Rect& r)
{
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return {};
    // A rectangle under one pixel wide or high covers nothing.
    if (!(r.width >= 1 && r.height >= 1))
        return {};
    // The corner is floored and the size truncated, not rounded: {2.7, 0, 3.9, 1} covers columns
    // 2..4.
    double left = std::floor(r.x), top = std::floor(r.y);
    double right = left + std::trunc(r.width), bottom = top + std::trunc(r.height);
    auto limit = [](double v) { return int(std::clamp(v, -COORD_LIMIT, COORD_LIMIT)); };
    int l = limit(left), t = limit(top);
    return {l, t, limit(right) - l, limit(bottom) - t};
}

// ---- cairo and direct access ----

cairo_surface_t* Surface::cairoSurface()
{
    if (!m_surface)
        return nullptr;
    prepareForCairo();
    // Records that cairo may now draw into the surface; flushCairo clears the mark and flushes
    // cairo's pending work.
    m_needsFlush = true;
    return m_surface;
}

cairo_surface_t* Surface::cairoSourceSurface() const
{
    if (!m_surface)
        return nullptr;
    // Read-only use by cairo, so no flush is marked.
    prepareForCairo();
    return m_surface;
}

void Surface::prepareForCairo() const
{
    // Only when pixels were written directly since cairo last saw them. cairo_surface_mark_dirty
    // tells cairo its data changed outside it, so it must not use anything it kept from before.
    if (m_surface && m_cairoVersion != version()) {
        syncForDirectAccess();
        cairo_surface_mark_dirty(m_surface);
        m_cairoVersion = m_version;
    }
}

void Surface::flushCairo() const
{
    m_needsFlush = false;
    if (m_surface)
        cairo_surface_flush(m_surface);
}

uint32_t* Surface::rawPixels()
{
    // Brought up to date before the pointer is handed out, so the caller sees cairo's drawing.
    syncForDirectAccess();
    return m_pixels;
}

const uint32_t* Surface::rawPixels() const
{
    syncForDirectAccess();
    return m_pixels;
}

// ---- damage record ----

IRect Surface::takeDirtyRect()
{
    IRect r;
    // The corners are inclusive, so changed({3, 4, 2, 2}) leaves X0 = 3 and X1 = 4, giving a width
    // of 2 here. X0 > X1 means nothing was recorded, and the result is then empty.
    if (m_dirtyX0 <= m_dirtyX1 && m_dirtyY0 <= m_dirtyY1)
        r = {m_dirtyX0, m_dirtyY0, m_dirtyX1 - m_dirtyX0 + 1, m_dirtyY1 - m_dirtyY0 + 1};
    // Reset after reading, so each change is reported once.
    m_dirtyX0 = m_dirtyY0 = INT_MAX;
    m_dirtyX1 = m_dirtyY1 = INT_MIN;
    return r;
}

// Unlike changed, the rectangle from outside is clipped to the surface first.
void Surface::markChanged(const IRect& r) { changed(r.intersected(bounds())); }

void Surface::changed(const IRect& r)
{
    if (r.isEmpty())
        return;
    m_dirtyX0 = std::min(m_dirtyX0, r.x);
    m_dirtyY0 = std::min(m_dirtyY0, r.y);
    // The far edges are stored inclusive, hence the -1.
    m_dirtyX1 = std::max(m_dirtyX1, r.x + r.width - 1);
    m_dirtyY1 = std::max(m_dirtyY1, r.y + r.height - 1);
    m_changed = true;
}

// ---- rectangle operations ----

void Surface::fillRect(const Rect& r, uint32_t rgb, int alpha)
{
    IRect c = pixelRect(r).intersected(bounds());
    if (c.isEmpty())
        return;
    syncForDirectAccess();
    // The fill replaces the pixels; nothing is blended with what was there.
    uint32_t v = storedOf((uint32_t(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0xFFFFFFu));
    for (int y = c.y; y < c.y + c.height; ++y)
        std::fill_n(row(y) + c.x, c.width, v);
    changed(c);
}

void Surface::clear(uint32_t argb)
{
    if (!m_surface)
        return;
    // The ARGB value is split back into colour and alpha for fillRect.
    fillRect({0, 0, double(m_width), double(m_height)}, argb & 0xFFFFFFu, int(argb >> 24));
}

void Surface::scroll(int dx, int dy)
{
    if (!m_surface || (dx == 0 && dy == 0))
        return;
    // A shift by the whole size or more moves every pixel out: nothing is left to move.
    if (dx <= -m_width || dx >= m_width || dy <= -m_height || dy >= m_height)
        return;
    syncForDirectAccess();
    // w and h are the part that stays on the surface. Example: on 10 x 10 with dx = 3 and dy = -2,
    // a 7 x 8 block is read from (0, 2) and written to (3, 0).
    int w = m_width - std::abs(dx), h = m_height - std::abs(dy);
    int sx = std::max(0, -dx), sy = std::max(0, -dy), tx = std::max(0, dx), ty = std::max(0, dy);
    // Rows are moved in the order that never overwrites a row before it is read.
    if (dy > 0) {
        for (int i = h - 1; i >= 0; --i)
            std::memmove(row(ty + i) + tx, row(sy + i) + sx, size_t(w) * 4);
    } else {
        for (int i = 0; i < h; ++i)
            std::memmove(row(ty + i) + tx, row(sy + i) + sx, size_t(w) * 4);
    }
    // Only the destination area is recorded; the strip left uncovered keeps its old pixels.
    changed({tx, ty, w, h});
}

void Surface::colorTransform(const Rect& r, const ColorTransform& t)
{
    IRect c = pixelRect(r).intersected(bounds());
    if (c.isEmpty())
        return;
    syncForDirectAccess();
    // Each channel is worked out once for all 256 inputs, and every pixel then just looks it up.
    // The lookup works on straight values, which are then stored again.
    ColorTables tables(t);
    for (int y = c.y; y < c.y + c.height; ++y) {
        uint32_t* p = row(y) + c.x;
        for (int x = 0; x < c.width; ++x)
            p[x] = storedOf(tables.apply(straightOf(p[x]), !m_transparent));
    }
    changed(c);
}

std::vector<uint32_t> Surface::readStraight(const Surface& src, const IRect& r)
{
    // r must already lie inside src's bounds; it is not clipped here, and every caller passes a
    // clipped rectangle.
    std::vector<uint32_t> out(size_t(r.width) * size_t(r.height));
    src.syncForDirectAccess();
    uint32_t* o = out.data();
    for (int y = r.y; y < r.y + r.height; ++y) {
        const uint32_t* p = src.row(y) + r.x;
        for (int x = 0; x < r.width; ++x)
            *o++ = src.straightOf(p[x]);
    }
    return out;
}

namespace {

// The source and destination pixel rectangles of a copy of srcRect of a surface with srcBounds
// to dest on a surface with destBounds, both clipped; empty when nothing is copied.
struct CopyArea {
    IRect from;
    IRect to;
};

CopyArea copyArea(const IRect& srcBounds, const Rect& srcRect, const Point& dest, const IRect& destBounds)
{
    if (!std::isfinite(dest.x) || !std::isfinite(dest.y))
        return {};
    // Example: srcRect x = -5, width 10, on a source 20 wide, with dest.x = 100. The source is
    // clipped to x = 0, width 5, and dx = 100 + 5 = 105.
    IRect wanted = Surface::pixelRect(srcRect);
    IRect s = wanted.intersected(srcBounds);
    if (s.isEmpty())
        return {};
    // The destination moves with the part of the source rectangle clipped away.
    int64_t dx = int64_t(floorCoord(dest.x)) + (s.x - wanted.x);
    int64_t dy = int64_t(floorCoord(dest.y)) + (s.y - wanted.y);
    // Keeps dx and dy within half the int range, so int(dx) plus a width cannot overflow in the
    // intersection below.
    if (dx > INT_MAX / 2 || dy > INT_MAX / 2 || dx < INT_MIN / 2 || dy < INT_MIN / 2)
        return {};
    IRect d = IRect{int(dx), int(dy), s.width, s.height}.intersected(destBounds);
    if (d.isEmpty())
        return {};
    // Whatever the destination clip cut from the left or top is cut from the source by the same
    // amount.
    return {{s.x + (d.x - int(dx)), s.y + (d.y - int(dy)), d.width, d.height}, d};
}

} // namespace

void Surface::copyPixels(const Surface& src, const Rect& srcRect, const Point& dest, bool mergeAlpha)
{
    if (!m_surface || !src.m_surface)
        return;
    CopyArea area = copyArea(src.bounds(), srcRect, dest, bounds());
    if (area.to.isEmpty())
        return;
    syncForDirectAccess();
    src.syncForDirectAccess();
    const IRect& f = area.from;
    const IRect& t = area.to;

    // Same storage on both sides keeps the stored values untouched (no premultiply round trip).
    // Within one surface rows are moved like scroll does, so overlap is safe.
    if (&src == this || (m_transparent == src.m_transparent && !(mergeAlpha && src.m_transparent))) {
        if (mergeAlpha && m_transparent) {
            // Compositing a surface over itself: read the source first.
            std::vector<uint32_t> buffer(size_t(f.width) * size_t(f.height));
            for (int y = 0; y < f.height; ++y)
                std::memcpy(&buffer[size_t(y) * size_t(f.width)], row(f.y + y) + f.x, size_t(f.width) * 4);
            for (int y = 0; y < t.height; ++y) {
                uint32_t* d = row(t.y + y) + t.x;
                const uint32_t* s = &buffer[size_t(y) * size_t(f.width)];
                for (int x = 0; x < t.width; ++x)
                    d[x] = over(s[x], d[x]);
            }
        } else if (t.y > f.y && &src == this) {
            for (int y = t.height - 1; y >= 0; --y)
                std::memmove(row(t.y + y) + t.x, src.row(f.y + y) + f.x, size_t(t.width) * 4);
        } else {
            for (int y = 0; y < t.height; ++y)
                std::memmove(row(t.y + y) + t.x, src.row(f.y + y) + f.x, size_t(t.width) * 4);
        }
        changed(t);
        return;
    }

    // Different storage or compositing from another surface: per pixel.
    for (int y = 0; y < t.height; ++y) {
        uint32_t* d = row(t.y + y) + t.x;
        const uint32_t* s = src.row(f.y + y) + f.x;
        for (int x = 0; x < t.width; ++x) {
            if (mergeAlpha && src.m_transparent)
                d[x] = m_transparent ? over(s[x], d[x]) : (0xFF000000u | over(s[x], d[x] | 0xFF000000u));
            else
                d[x] = storedOf(src.straightOf(s[x]));
        }
    }
    changed(t);
}

void Surface::copyChannel(const Surface& src, const Rect& srcRect, const Point& dest, int srcChannel, int destChannel)
{
    if (!m_surface || !src.m_surface)
        return;
    uint32_t from = shiftOfChannel(srcChannel), to = shiftOfChannel(destChannel);
    // Writing alpha on an opaque surface and unknown channel codes are ignored.
    if (from == 32 || to == 32 || (to == 24 && !m_transparent))
        return;
    CopyArea area = copyArea(src.bounds(), srcRect, dest, bounds());
    if (area.to.isEmpty())
        return;
    // The source area is read into a buffer first, so a copy within one surface reads the original
    // values even when the two areas overlap.
    std::vector<uint32_t> source = readStraight(src, area.from);
    syncForDirectAccess();
    const IRect& t = area.to;
    const uint32_t* s = source.data();
    for (int y = 0; y < t.height; ++y) {
        uint32_t* d = row(t.y + y) + t.x;
        for (int x = 0; x < t.width; ++x) {
            uint32_t v = (*s++ >> from) & 255;
            uint32_t straight = straightOf(d[x]);
            // The byte is replaced in straight form and the pixel is then stored again, so a
            // changed alpha is applied to the stored colour too.
            d[x] = storedOf((straight & ~(uint32_t(255) << to)) | (v << to));
        }
    }
    changed(t);
}

void Surface::noise(int seed, int low, int high, int channelOptions, bool grayScale)
{
    if (!m_surface)
        return;
    low = std::clamp(low, 0, 255);
    // high is raised to at least low, so span is at least 1 and the modulo below cannot divide by
    // zero.
    high = std::clamp(high, low, 255);
    uint32_t span = uint32_t(high - low + 1);
    MinStdRandom random(seed);
    // Values are drawn per pixel in the order red, green, blue, alpha, for the selected channels
    // only. The same seed and options give the same image.
    auto value = [&] { return uint32_t(low) + random.next() % span; };
    syncForDirectAccess();
    for (int y = 0; y < m_height; ++y) {
        uint32_t* p = row(y);
        for (int x = 0; x < m_width; ++x) {
            uint32_t argb = 0;
            // One value fills all three colour channels. Otherwise unselected channels are 0, and
            // alpha is 255 unless ALPHA_CHANNEL is set.
            if (grayScale) {
                uint32_t v = value();
                argb = (v << 16) | (v << 8) | v;
            } else {
                if (channelOptions & RED)
                    argb |= value() << 16;
                if (channelOptions & GREEN)
                    argb |= value() << 8;
                if (channelOptions & BLUE)
                    argb |= value();
            }
            argb |= (channelOptions & ALPHA_CHANNEL ? value() : 255) << 24;
            p[x] = storedOf(argb);
        }
    }
    changed(bounds());
}

Rect Surface::getColorBoundsRect(uint32_t mask, uint32_t colour, bool findColor) const
{
    if (!m_surface)
        return {};
    syncForDirectAccess();
    uint32_t want = colour & mask;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < m_height; ++y) {
        const uint32_t* p = row(y);
        for (int x = 0; x < m_width; ++x) {
            // Straight values are compared. With findColor false, the pixels that do not match are
            // bounded.
            if (((straightOf(p[x]) & mask) == want) == findColor) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                // Rows are scanned in increasing order, so the last match seen gives the bottom
                // row.
                y1 = y;
            }
        }
    }
    // No matching pixel: an empty rectangle.
    if (x1 < 0)
        return {};
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// ---- transfers ----

std::vector<uint8_t> Surface::getPixels(const Rect& r) const
{
    IRect c = pixelRect(r).intersected(bounds());
    if (c.isEmpty())
        return {};
    std::vector<uint32_t> pixels = readStraight(*this, c);
    std::vector<uint8_t> out(pixels.size() * 4);
    uint8_t* o = out.data();
    // Four bytes per pixel in the order A, R, G, B, row by row.
    for (uint32_t v : pixels) {
        *o++ = uint8_t(v >> 24);
        *o++ = uint8_t(v >> 16);
        *o++ = uint8_t(v >> 8);
        *o++ = uint8_t(v);
    }
    return out;
}

void Surface::setPixels(const Rect& r, const uint8_t* data, size_t length)
{
    IRect c = pixelRect(r).intersected(bounds());
    // Only whole 4-byte groups are used; a trailing partial group is ignored, and null data reads
    // as empty.
    size_t available = data ? length / 4 : 0;
    if (c.isEmpty() || available == 0)
        return;
    syncForDirectAccess();
    size_t i = 0;
    // Writing stops when the data runs out, which may be part way through a row.
    for (int y = c.y; y < c.y + c.height && i < available; ++y) {
        uint32_t* p = row(y) + c.x;
        int n = int(std::min<size_t>(size_t(c.width), available - i));
        for (int x = 0; x < n; ++x, ++i) {
            const uint8_t* b = data + i * 4;
            p[x] = storedOf((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
        }
    }
    // Example: with a width of 10, 25 pixels record 3 full-width rows, the last of them partly
    // written; 8 pixels record one row of width 8.
    int rows = int((i + size_t(c.width) - 1) / size_t(c.width));
    changed({c.x, c.y, rows > 1 ? c.width : int(i), rows});
}

void Surface::getVector(const Rect& r, std::vector<uint32_t>& out) const
{
    IRect c = pixelRect(r).intersected(bounds());
    if (c.isEmpty()) {
        out.clear();
        return;
    }
    // The output holds straight ARGB values, row by row.
    out = readStraight(*this, c);
}

void Surface::setVector(const Rect& r, const uint32_t* pixels, size_t n)
{
    IRect c = pixelRect(r).intersected(bounds());
    if (c.isEmpty() || !pixels || n == 0)
        return;
    syncForDirectAccess();
    size_t i = 0;
    for (int y = c.y; y < c.y + c.height && i < n; ++y) {
        uint32_t* p = row(y) + c.x;
        // As in setPixels, a short buffer stops part way and only the rows reached are recorded.
        int count = int(std::min<size_t>(size_t(c.width), n - i));
        for (int x = 0; x < count; ++x)
            p[x] = storedOf(pixels[i++]);
    }
    int rows = int((i + size_t(c.width) - 1) / size_t(c.width));
    changed({c.x, c.y, rows > 1 ? c.width : int(i), rows});
}

// ---- drawing with cairo ----

void Surface::draw(const Surface& src, const Matrix& matrix, const ColorTransform* colorTransform, BlendMode blendMode,
    const Rect* clip, bool smoothing)
{
    if (!m_surface || !src.m_surface)
        return;
    // ALPHA and ERASE act on the destination's alpha, which an opaque surface lacks.
    if ((blendMode == BlendMode::ALPHA || blendMode == BlendMode::ERASE) && !m_transparent)
        return;
    const double m[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.tx, matrix.ty};
    for (double v : m)
        if (!std::isfinite(v))
            return;

    // What may change: the source's bounds mapped into this surface, cut by the clip. Smoothing
    // and antialiasing can touch the pixel around a fractional edge, hence the outward rounding.
    Rect area = matrix.mapRect({0, 0, double(src.m_width), double(src.m_height)});
    if (clip) {
        if (!std::isfinite(clip->x) || !std::isfinite(clip->y) || !std::isfinite(clip->width)
            || !std::isfinite(clip->height))
            return;
        area = area.intersected(*clip);
    }
    if (area.isEmpty())
        return;
    // Edges are limited to -1..size+1 before the int conversion so that far-off bounds cannot
    // overflow. Example: an area from x = 2.3 to 5.6 touches columns 2..5 (l = 2, r = 6).
    auto limit = [](double v, int size) { return std::clamp(v, -1.0, double(size) + 1); };
    double l = std::floor(limit(area.x, m_width)), t = std::floor(limit(area.y, m_height));
    double r = std::ceil(limit(area.right(), m_width)), b = std::ceil(limit(area.bottom(), m_height));
    IRect touched = IRect{int(l), int(t), int(r - l), int(b - t)}.intersected(bounds());
    if (touched.isEmpty())
        return;

    // The source as cairo paints it: a private copy when it is this surface or when a colour
    // transform must be applied first.
    cairo_surface_t* source = nullptr;
    bool transform = colorTransform && !colorTransform->isIdentity();
    // cairo is not given a surface to read while it draws into it, and transformed colours need
    // their own pixels. The copy is ARGB32 whenever a transform runs, because a transform can
    // change alpha.
    if (transform || &src == this) {
        source = cairo_image_surface_create(
            src.m_transparent || transform ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, src.m_width, src.m_height);
        // On failure the call returns before anything is drawn.
        if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(source);
            return;
        }
        auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
        int stride = cairo_image_surface_get_stride(source) / 4;
        src.syncForDirectAccess();
        std::optional<ColorTables> tables;
        if (transform)
            tables.emplace(*colorTransform);
        for (int y = 0; y < src.m_height; ++y) {
            const uint32_t* s = src.row(y);
            uint32_t* d = pixels + size_t(y) * size_t(stride);
            if (!transform) {
                std::memcpy(d, s, size_t(src.m_width) * 4);
                continue;
            }
            for (int x = 0; x < src.m_width; ++x)
                d[x] = premultiply(tables->apply(src.straightOf(s[x]), false));
        }
        cairo_surface_mark_dirty(source);
    } else {
        // Referenced so that the single destroy after drawing balances both branches.
        source = cairo_surface_reference(src.cairoSourceSurface());
    }

    prepareForCairo();
    syncForDirectAccess();
    // Subtraction has no cairo operator: the source is drawn normally onto a transparent layer
    // over the touched pixels, and that layer is then taken from this surface's pixels.
    cairo_surface_t* layer = nullptr;
    if (blendMode == BlendMode::SUBTRACT) {
        layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, touched.width, touched.height);
        // With this offset the layer shares this surface's coordinates, and its pixel (0, 0) sits
        // on touched's corner. subtractSurface lines the two up by these offsets.
        cairo_surface_set_device_offset(layer, -touched.x, -touched.y);
    }
    cairo_t* cr = cairo_create(layer ? layer : m_surface);
    cairo_antialias_t antialias = smoothing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    cairo_set_antialias(cr, antialias);
    if (clip) {
        cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
        cairo_clip(cr);
    }
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, matrix.a, matrix.b, matrix.c, matrix.d, matrix.tx, matrix.ty);
    cairo_set_matrix(cr, &cm);
    // cairo_set_matrix puts the context in an error state for a non-invertible matrix, and nothing
    // is painted then.
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        // The source fills exactly its rectangle: padded so that its edges are not blended with
        // the transparent outside, and clipped to the rectangle.
        cairo_rectangle(cr, 0, 0, src.m_width, src.m_height);
        cairo_clip(cr);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, smoothing ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_set_operator(cr, cairoOperator(blendMode));
        // White masked by the source under DIFFERENCE inverts the destination where the source
        // covers it; the source's own colours are not used.
        if (blendMode == BlendMode::INVERT) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_mask(cr, pattern);
        } else {
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    if (layer) {
        subtractSurface(m_surface, layer);
        cairo_surface_destroy(layer);
    }
    // Flushed so that cairo's drawing is in the pixels before any direct access.
    cairo_surface_flush(m_surface);
    changed(touched);
    // cairo drew these pixels itself, so its view already matches them and prepareForCairo has
    // nothing to mark.
    m_cairoVersion = version();
}

cairo_operator_t cairoOperator(BlendMode blendMode)
{
    // NORMAL, LAYER and SUBTRACT fall to OVER; SUBTRACT is painted with OVER onto its separate
    // layer. INVERT shares DIFFERENCE and is drawn as a white source through a mask.
    switch (blendMode) {
    case BlendMode::MULTIPLY:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::SCREEN:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::LIGHTEN:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::DARKEN:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::DIFFERENCE:
    case BlendMode::INVERT:
        return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::ADD:
        return CAIRO_OPERATOR_ADD;
    case BlendMode::ALPHA:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::ERASE:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::OVERLAY:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::HARDLIGHT:
        return CAIRO_OPERATOR_HARD_LIGHT;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

} // namespace velum::platform
