// Primitives of bitmap data: pixel surfaces, their operations, and image files. A null, disposed
// or foreign handle makes every primitive answer null or do nothing.
#include "module/surface/Codecs.h"
#include "module/scene/Blit.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"
#include "module/surface/Surface.h"
#include "module/stage/NativeStage.h"

#include <cmath>

namespace velum::platform {

constexpr const char* kSurfaceKind = "velum.surface";

std::shared_ptr<Surface> surfaceOf(value v)
{
    auto* slot = handleSlot<Surface>(v, kSurfaceKind);
    if (!slot || !*slot || (*slot)->disposed())
        return nullptr;
    return *slot;
}

void forgetCachedSurface(value h);

static void deleteSurfaceHandle(value v)
{
    forgetCachedSurface(v);
    delete static_cast<std::shared_ptr<Surface>*>(api.val_data(v));
}

value surfaceHandle(std::shared_ptr<Surface> s)
{
    if (!s)
        return kiln_null();
    auto* holder = new std::shared_ptr<Surface>(std::move(s));
    value v = api.alloc_abstract(HandleKind<Surface>::get(kSurfaceKind), holder);
    api.val_gc(v, &deleteSurfaceHandle);
    return v;
}

// Defined with the display primitives.
std::optional<Rect> rectOf(value v);
void fillRect(value v, const Rect& r);
std::optional<Matrix> matrixOf(value v);
std::optional<ColorTransform> colorTransformOf(value v);

static Point pointOf(value v)
{
    return {kiln::module::toDouble(kiln::module::getField(v, "x")), kiln::module::toDouble(kiln::module::getField(v, "y"))};
}

} // namespace velum::platform

using namespace velum::platform;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

// The hot path: a handle check, a bounds check and one memory access. The painter writes one
// surface pixel after pixel, so the surface of the last handle seen is remembered; the entry is
// forgotten when that handle dies (see forgetCachedSurface), before its memory can be reused.
namespace {
value g_cachedHandle = 0;
Surface* g_cachedSurface = nullptr;
} // namespace

namespace velum::platform {
void forgetCachedSurface(value h)
{
    if (h == g_cachedHandle) {
        g_cachedHandle = 0;
        g_cachedSurface = nullptr;
    }
}
} // namespace velum::platform

[[gnu::noinline]] static Surface* lookupSurface(value h)
{
    auto* slot = kiln_is_object(h) ? static_cast<std::shared_ptr<Surface>*>(api.val_to_kind(h, HandleKind<Surface>::get(kSurfaceKind))) : nullptr;
    if (!slot)
        return nullptr;
    g_cachedHandle = h;
    g_cachedSurface = slot->get();
    return g_cachedSurface;
}

static inline Surface* fastSurface(value h) { return h == g_cachedHandle ? g_cachedSurface : lookupSurface(h); }

// A pixel coordinate of a number value, truncated. NaN, the infinities and numbers beyond the int
// range lie outside every surface: converted as other numbers are they would become 0, a pixel
// inside.
static int pixelCoordinate(value v)
{
    if (kiln_is_int(v))
        return kiln_get_int(v);
    double d = kiln_get_float(v);
    return d > -2147483649.0 && d < 2147483648.0 ? int(d) : -1;
}

// Coordinates given as doubles (or anything but ints) take the out-of-line path.
[[gnu::noinline]] static value getPixelSlow(Surface* s, value x, value y, bool withAlpha)
{
    if (!s || !kiln_is_number(x) || !kiln_is_number(y))
        return kiln_null();
    int px = pixelCoordinate(x), py = pixelCoordinate(y);
    return kiln_int(int(withAlpha ? s->getPixel32(px, py) : s->getPixel(px, py)));
}

[[gnu::noinline]] static value setPixelSlow(Surface* s, value x, value y, value colour, bool withAlpha)
{
    if (s && kiln_is_number(x) && kiln_is_number(y)) {
        int px = pixelCoordinate(x), py = pixelCoordinate(y);
        if (withAlpha)
            s->setPixel32(px, py, uint32_t(toInt(colour)));
        else
            s->setPixel(px, py, uint32_t(toInt(colour)));
    }
    return kiln_null();
}

// The fast paths are leaves: a handle other than the cached one, or coordinates that are not
// ints, go out of line.
extern "C" value vel_bitmap_data_get_pixel(value h, value x, value y)
{
    if (h == g_cachedHandle && g_cachedSurface && kiln_is_int(x) && kiln_is_int(y)) [[likely]]
        return kiln_int(int(g_cachedSurface->getPixel(kiln_get_int(x), kiln_get_int(y))));
    return getPixelSlow(fastSurface(h), x, y, false);
}

extern "C" value vel_bitmap_data_get_pixel32(value h, value x, value y)
{
    if (h == g_cachedHandle && g_cachedSurface && kiln_is_int(x) && kiln_is_int(y)) [[likely]]
        return kiln_int(int(g_cachedSurface->getPixel32(kiln_get_int(x), kiln_get_int(y))));
    return getPixelSlow(fastSurface(h), x, y, true);
}

extern "C" value vel_bitmap_data_set_pixel(value h, value x, value y, value colour)
{
    if (h == g_cachedHandle && g_cachedSurface && kiln_is_int(x) && kiln_is_int(y) && kiln_is_int(colour)) [[likely]] {
        g_cachedSurface->setPixel(kiln_get_int(x), kiln_get_int(y), uint32_t(kiln_get_int(colour)));
        return kiln_null();
    }
    return setPixelSlow(fastSurface(h), x, y, colour, false);
}

extern "C" value vel_bitmap_data_set_pixel32(value h, value x, value y, value colour)
{
    if (h == g_cachedHandle && g_cachedSurface && kiln_is_int(x) && kiln_is_int(y) && kiln_is_int(colour)) [[likely]] {
        g_cachedSurface->setPixel32(kiln_get_int(x), kiln_get_int(y), uint32_t(kiln_get_int(colour)));
        return kiln_null();
    }
    return setPixelSlow(fastSurface(h), x, y, colour, true);
}

// The RGBA forms take and give 0xRRGGBBAA.
extern "C" value vel_bitmap_data_get_pixel_rgba(value h, value x, value y)
{
    Surface* s = fastSurface(h);
    if (!s || !kiln_is_number(x) || !kiln_is_number(y))
        return kiln_null();
    uint32_t argb = s->getPixel32(pixelCoordinate(x), pixelCoordinate(y));
    return kiln_int(int((argb << 8) | (argb >> 24)));
}

extern "C" value vel_bitmap_data_set_pixel_rgba(value h, value x, value y, value colour)
{
    if (Surface* s = fastSurface(h); s && kiln_is_number(x) && kiln_is_number(y)) {
        uint32_t rgba = uint32_t(toInt(colour));
        s->setPixel32(pixelCoordinate(x), pixelCoordinate(y), (rgba >> 8) | (rgba << 24));
    }
    return kiln_null();
}

// (width, height, flags, rgb, alpha, gpu mode): flags bit 1 is TRANSPARENT.
extern "C" value vel_bitmap_data_create(value* args, int n)
{
    // Sizes must be numbers: a boolean or an object would otherwise make a 1 x 1 or 0 x 0 request.
    if (n < 5 || !kiln_is_number(args[0]) || !kiln_is_number(args[1]))
        return kiln_null();
    int w = toInt(args[0]), h = toInt(args[1]);
    bool transparent = (toInt(args[2]) & 1) != 0;
    return surfaceHandle(Surface::create(w, h, transparent, uint32_t(toInt(args[3])), toInt(args[4])));
}

extern "C" value vel_bitmap_data_width(value h)
{
    auto s = surfaceOf(h);
    return s ? kiln_int(s->width()) : kiln_null();
}

extern "C" value vel_bitmap_data_height(value h)
{
    auto s = surfaceOf(h);
    return s ? kiln_int(s->height()) : kiln_null();
}

extern "C" value vel_bitmap_data_get_transparent(value h)
{
    auto s = surfaceOf(h);
    return s ? kiln_bool(s->transparent()) : kiln_null();
}

extern "C" value vel_bitmap_data_clone(value h)
{
    auto s = surfaceOf(h);
    return s ? surfaceHandle(s->clone()) : kiln_null();
}

extern "C" value vel_bitmap_data_load(value path, value)
{
    const char* p = kiln::module::text(path);
    if (!p)
        return kiln_null();
    std::string error;
    auto s = loadImageFile(p, &error);
    if (!s)
        warn(error + " \"" + p + "\"");
    return surfaceHandle(std::move(s));
}

extern "C" value vel_bitmap_data_from_bytes(value bytes, value rawAlpha)
{
    const uint8_t* data = nullptr;
    size_t len = 0;
    if (!byteArrayData(bytes, &data, &len) || !data)
        return kiln_null();
    std::string error;
    auto s = decodeImage(data, len, &error);
    if (!s) {
        warn(error);
        return kiln_null();
    }
    // A separate alpha plane (one byte per pixel) makes the surface transparent.
    const uint8_t* alpha = nullptr;
    size_t alphaLen = 0;
    if (byteArrayData(rawAlpha, &alpha, &alphaLen) && alpha && alphaLen >= size_t(s->width()) * size_t(s->height())) {
        auto t = Surface::create(s->width(), s->height(), true, 0, 0);
        if (t) {
            for (int y = 0; y < s->height(); ++y)
                for (int x = 0; x < s->width(); ++x)
                    t->setPixel32(x, y, (uint32_t(alpha[size_t(y) * size_t(s->width()) + size_t(x)]) << 24) | s->getPixel(x, y));
            s = t;
        }
    }
    return surfaceHandle(std::move(s));
}

// (handle, rect, rgb, alpha)
extern "C" value vel_bitmap_data_fill(value h, value rect, value rgb, value alpha)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    if (s && r)
        s->fillRect(*r, uint32_t(toInt(rgb)), toInt(alpha));
    return kiln_null();
}

extern "C" value vel_bitmap_data_clear(value h, value colour)
{
    if (auto s = surfaceOf(h))
        s->clear(uint32_t(toInt(colour)));
    return kiln_null();
}

extern "C" value vel_bitmap_data_scroll(value h, value dx, value dy)
{
    if (auto s = surfaceOf(h))
        s->scroll(toInt(dx), toInt(dy));
    return kiln_null();
}

extern "C" value vel_bitmap_data_color_transform(value h, value rect, value ct)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    auto c = colorTransformOf(ct);
    if (s && r && c)
        s->colorTransform(*r, *c);
    return kiln_null();
}

// (source handle, source rect, handle, dest point, merge alpha)
extern "C" value vel_bitmap_data_copy(value src, value srcRect, value h, value dest, value mergeAlpha)
{
    auto from = surfaceOf(src);
    auto to = surfaceOf(h);
    auto r = rectOf(srcRect);
    if (from && to && r && kiln_is_object(dest))
        to->copyPixels(*from, *r, pointOf(dest), toBool(mergeAlpha));
    return kiln_null();
}

// (source handle, source rect, handle, dest point, source channel, dest channel)
extern "C" value vel_bitmap_data_copy_channel(value* args, int n)
{
    if (n < 6)
        return kiln_null();
    auto from = surfaceOf(args[0]);
    auto to = surfaceOf(args[2]);
    auto r = rectOf(args[1]);
    if (from && to && r && kiln_is_object(args[3]))
        to->copyChannel(*from, *r, pointOf(args[3]), toInt(args[4]), toInt(args[5]));
    return kiln_null();
}

// vel_bitmap_data_apply_filter and vel_bitmap_data_generate_filter_rect are with the filter
// primitives (FilterPrims.cpp).

extern "C" value vel_bitmap_data_get_color_bounds_rect(value h, value mask, value colour, value findColor, value out)
{
    auto s = surfaceOf(h);
    if (s && kiln_is_object(out))
        fillRect(out, s->getColorBoundsRect(uint32_t(toInt(mask)), uint32_t(toInt(colour)), toBool(findColor)));
    return kiln_null();
}

// (handle, seed, low, high, channel options, gray scale)
extern "C" value vel_bitmap_data_noise(value* args, int n)
{
    if (n < 6)
        return kiln_null();
    if (auto s = surfaceOf(args[0]))
        s->noise(toInt(args[1]), toInt(args[2]), toInt(args[3]), toInt(args[4]), toBool(args[5]));
    return kiln_null();
}

extern "C" value vel_bitmap_data_get_pixels(value h, value rect)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    if (!s || !r)
        return kiln_null();
    std::vector<uint8_t> bytes = s->getPixels(*r);
    return makeByteArray(bytes.data(), bytes.size());
}

// (handle, rect, byte array, position): pixels from the byte array, starting at position.
extern "C" value vel_bitmap_data_set_bytes(value h, value rect, value bytes, value position)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    const uint8_t* data = nullptr;
    size_t len = 0;
    if (!s || !r || !byteArrayData(bytes, &data, &len))
        return kiln_null();
    int pos = toInt(position);
    if (pos < 0 || size_t(pos) >= len)
        return kiln_null();
    s->setPixels(*r, data + pos, len - size_t(pos));
    return kiln_null();
}

// (handle, rect, integer array prepared by the framework): fills the array in place.
extern "C" value vel_bitmap_data_get_array(value h, value rect, value array)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    if (!s || !r || !kiln_is_object(array) || api.val_type(array) != valtArray)
        return kiln_null();
    std::vector<uint32_t> pixels;
    s->getVector(*r, pixels);
    int n = std::min(int(pixels.size()), api.val_array_size(array));
    for (int i = 0; i < n; ++i)
        api.val_array_set_i(array, i, kiln_int(int(pixels[size_t(i)])));
    return array;
}

extern "C" value vel_bitmap_data_set_array(value h, value rect, value array)
{
    auto s = surfaceOf(h);
    auto r = rectOf(rect);
    if (!s || !r || !kiln_is_object(array) || api.val_type(array) != valtArray)
        return kiln_null();
    int n = api.val_array_size(array);
    std::vector<uint32_t> pixels(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        pixels[size_t(i)] = uint32_t(toInt(api.val_array_i(array, i)));
    s->setVector(*r, pixels.data(), pixels.size());
    return kiln_null();
}

// (handle, "png" or "jpg", quality 0..1) -> byte array of the file, or null.
extern "C" value vel_bitmap_data_encode(value h, value format, value quality)
{
    auto s = surfaceOf(h);
    const char* f = kiln::module::text(format);
    if (!s || !f)
        return kiln_null();
    std::string fmt = f;
    for (char& c : fmt)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<uint8_t> bytes;
    if (fmt == "png")
        bytes = encodePng(*s);
    else if (fmt == "jpg" || fmt == "jpeg")
        bytes = encodeJpeg(*s, kiln_is_number(quality) ? toDouble(quality) : 0.9);
    if (bytes.empty())
        return kiln_null();
    return makeByteArray(bytes.data(), bytes.size());
}

// (bitmap data, FORMAT_8888 0 / FORMAT_4444 1 / FORMAT_565 2): the pixels take the format's
// precision; 565 has no alpha and makes the surface opaque.
extern "C" value vel_bitmap_data_set_format(value h, value format)
{
    if (auto s = surfaceOf(h))
        s->reduceToFormat(kiln::module::toInt(format));
    return kiln_null();
}

// (bitmap data, flags): TRANSPARENT (1) makes the surface transparent, its absence opaque. The
// HARDWARE bit (2) asks for a copy of the pixels on a GPU, which this module never keeps: it
// draws with cairo from memory.
extern "C" value vel_bitmap_data_set_flags(value h, value flags)
{
    if (auto s = surfaceOf(h))
        s->setTransparent((kiln::module::toInt(flags) & 1) != 0);
    return kiln_null();
}

// A hardware surface is a GPU copy of the pixels for a GPU renderer. This module renders with
// cairo on the CPU from the pixels in memory, so there is nothing to create or destroy: null is
// these primitives' whole answer.
// There is no GPU copy of a bitmap: the display draws from memory. What stands for one is the
// state the direct blit path keeps for a bitmap (see prepareForDisplay): made now, and its opaque
// area kept up to date whatever the bitmap's size; destroying drops it.
extern "C" value vel_bitmap_data_create_hardware_surface(value h)
{
    if (auto s = surfaceOf(h))
        prepareForDisplay(s->cairoSourceSurface(), s->version());
    return kiln_null();
}

extern "C" value vel_bitmap_data_destroy_hardware_surface(value h)
{
    if (auto s = surfaceOf(h))
        releaseDisplayCopy(s->cairoSourceSurface());
    return kiln_null();
}

// Prints the surface's size and format on standard output, for debugging.
extern "C" value vel_bitmap_data_dump_bits(value h)
{
    if (auto s = surfaceOf(h))
        std::printf("BitmapData %dx%d %s\n", s->width(), s->height(), s->transparent() ? "transparent" : "opaque");
    return kiln_null();
}

// (target surface, source surface, matrix, colour transform, blend mode name, clip rect, smoothing)
extern "C" value vel_render_surface_to_surface(value* args, int n)
{
    if (n < 7)
        return kiln_null();
    auto target = surfaceOf(args[0]);
    auto source = surfaceOf(args[1]);
    if (!target || !source)
        return kiln_null();
    Matrix m = matrixOf(args[2]).value_or(Matrix {});
    auto ct = colorTransformOf(args[3]);
    const char* mode = kiln::module::text(args[4]);
    auto clip = rectOf(args[5]);
    target->draw(*source, m, ct ? &*ct : nullptr, mode ? Surface::blendModeFromName(mode) : BlendMode::NORMAL, clip ? &*clip : nullptr,
                 toBool(args[6]));
    return kiln_null();
}

// (display object, target surface, matrix, colour transform, blend mode, clip rect): draws the
// object's content into the surface.
extern "C" value vel_display_object_draw_to_surface(value* args, int n)
{
    if (n < 6)
        return kiln_null();
    Node* node = rawNodeOf(args[0]);
    auto target = surfaceOf(args[1]);
    if (!node || !target)
        return kiln_null();
    Matrix m = matrixOf(args[2]).value_or(Matrix {});
    ColorTransform ct = colorTransformOf(args[3]).value_or(ColorTransform {});
    BlendMode blend = BlendMode::NORMAL;
    if (const char* mode = kiln::module::text(args[4]))
        blend = Surface::blendModeFromName(mode);
    else if (int index = kiln_is_number(args[4]) ? toInt(args[4]) : -1; index >= 0 && index <= int(BlendMode::HARDLIGHT))
        blend = BlendMode(index);
    cairo_surface_t* cs = target->cairoSurface();
    cairo_t* cr = cairo_create(cs);
    IRect changed = target->bounds();
    if (auto clip = rectOf(args[5])) {
        cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
        cairo_clip(cr);
        changed = changed.intersected(Surface::pixelRect(*clip));
    }
    Renderer::drawContent(*node, cr, m, ct, blend);
    cairo_destroy(cr);
    cairo_surface_flush(cs);
    target->markChanged(changed);
    return kiln_null();
}
