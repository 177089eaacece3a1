/*
 * Wraps a native bitmap. Each BitmapData holds a handle, and most methods pass it with their
 * arguments to a native primitive; velStaticInit loads those primitives once and must run before
 * any of them. The loaders and clone start from a handle-less instance and give it the handle the
 * native call returns. Byte-array reads and writes move the array's position. lock, unlock and
 * dispose do no native work, and perlinNoise is computed in OptimizedPerlin rather than by the
 * module.
 */
#include "velum/display/BitmapData.h"

#include "velum/display/OptimizedPerlin.h"
#include "velum/errors/EOFError.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "velum/utils/ByteArray.h"

namespace velum::display {

namespace {

// The integer part of a rectangle's pixel count times `bytesPerPixel`; a null rectangle holds no
// pixels.
int pixelCount(const kiln::Ref<geom::Rectangle>& rect, int bytesPerPixel)
{
    if (!rect)
        return 0;
    // The product is a double truncated by toInt: width 10, height 3.5 and 4 bytes per pixel give
    // 140.
    return kiln::Dynamic(rect->width * rect->height * bytesPerPixel).toInt();
}

// A null bitmap passes a null handle, so no native call receives a dereferenced null.
kiln::Dynamic handleOf(const kiln::Ref<BitmapData>& b) { return b ? b->velHandle : kiln::Dynamic(); }

// A bitmap data without a handle, for the loaders to give one.
kiln::Ref<BitmapData> empty() { return kiln::make<BitmapData>(0, 0); }

} // namespace

BitmapData::BitmapData(int width, int height, bool transparent, std::optional<int> fillColour, const kiln::Dynamic& gpuMode)
{
    // Without a fill colour the fill is white with alpha 255.
    int rgb = 0xFFFFFF;
    int alpha = 255;
    if (fillColour) {
        // The low 24 bits are the colour, and extractAlpha takes the alpha from the same value.
        rgb = *fillColour & 0xFFFFFF;
        alpha = extractAlpha(*fillColour);
    }
    // A width or height below 1 leaves velHandle null, giving an instance with no native bitmap;
    // empty() relies on this.
    if (width < 1 || height < 1)
        return;
    // Every bitmap asks for HARDWARE; transparency adds TRANSPARENT.
    int flags = transparent ? (HARDWARE | TRANSPARENT) : HARDWARE;
    velHandle = vel_bitmap_data_create(width, height, flags, rgb, alpha, gpuMode);
}

kiln::Ref<BitmapData> BitmapData::load(const std::string& filename, int format)
{
    auto result = empty();
    result->velHandle = vel_bitmap_data_load(filename, format);
    return result;
}

kiln::Ref<BitmapData> BitmapData::loadFromBytes(const kiln::Ref<utils::ByteArray>& bytes, const kiln::Ref<utils::ByteArray>& rawAlpha)
{
    auto result = empty();
    result->velHandle = vel_bitmap_data_from_bytes(bytes, rawAlpha);
    return result;
}

kiln::Ref<BitmapData> BitmapData::loadFromStandardBytes(std::vector<uint8_t> bytes, std::optional<std::vector<uint8_t>> rawAlpha)
{
    // Plain byte vectors are wrapped as ByteArrays; an absent alpha vector becomes a null array.
    kiln::Ref<utils::ByteArray> alpha = rawAlpha ? utils::ByteArray::fromBytes(std::move(*rawAlpha)) : nullptr;
    return loadFromBytes(utils::ByteArray::fromBytes(std::move(bytes)), alpha);
}

int BitmapData::createColor(int rgb, std::optional<int> alpha)
{
    // The alpha goes in the top byte, 0xFF when none is given. For example, rgb 0x336699 with
    // alpha 0x80 gives 0x80336699. rgb is not masked, so any bits above its low 24 are or-ed into
    // the alpha byte.
    uint32_t top = alpha ? uint32_t(*alpha) << 24 : 0xFF000000u;
    return int(top | uint32_t(rgb));
}

bool BitmapData::velGetTransparent() const { return vel_bitmap_data_get_transparent.callBool(velHandle); }

int BitmapData::velGetHeight() const { return vel_bitmap_data_height.callInt(velHandle); }

int BitmapData::velGetWidth() const { return vel_bitmap_data_width.callInt(velHandle); }

// Two native queries, width then height; the origin is always 0,0.
kiln::Ref<geom::Rectangle> BitmapData::velGetRect() const { return kiln::make<geom::Rectangle>(0, 0, width(), height()); }

void BitmapData::noise(int randomSeed, int low, int high, int channelOptions, bool grayScale)
{
    vel_bitmap_data_noise.call(velHandle, randomSeed, low, high, channelOptions, grayScale);
}

void BitmapData::setFormat(int format) { vel_bitmap_data_set_format.call(velHandle, format); }

// Does nothing, and neither does lock.
void BitmapData::unlock(const kiln::Ref<geom::Rectangle>&) { }

void BitmapData::setVector(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<kiln::Array>& pixels)
{
    // Writes only when the array holds at least one item per pixel (a 4x4 rect needs 16). A
    // shorter or null array is ignored without any error.
    int64_t available = pixels ? int64_t(pixels->items.size()) : 0;
    if (available < pixelCount(rect, 1))
        return;
    vel_bitmap_data_set_array.call(velHandle, rect, pixels);
}

void BitmapData::setPixels(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<utils::ByteArray>& bytes)
{
    // n counts bytes at 4 per pixel, so a 2x3 rect needs 24.
    int n = pixelCount(rect, 4);
    if (!bytes) {
        // A missing array holds no bytes at all.
        if (n > 0)
            kiln::raise(kiln::Dynamic(kiln::make<errors::EOFError>()));
        return;
    }
    bytes->checkData(n);
    // The native call reads from the array's current position. The position then moves by exactly
    // n, so successive setPixels calls consume successive blocks.
    vel_bitmap_data_set_bytes.call(velHandle, rect, bytes, bytes->position);
    bytes->position += n;
}

// The per-pixel primitives allocate nothing: they are called without a call frame.
void BitmapData::setPixel32(int x, int y, int colour) { vel_bitmap_data_set_pixel32.callUnframed(velHandle, x, y, colour); }

void BitmapData::setPixel(int x, int y, int colour) { vel_bitmap_data_set_pixel.callUnframed(velHandle, x, y, colour); }

void BitmapData::setFlags(int flags) { vel_bitmap_data_set_flags.call(velHandle, flags); }

void BitmapData::scroll(int x, int y) { vel_bitmap_data_scroll.call(velHandle, x, y); }

void BitmapData::perlinNoise(double baseX, double baseY, int numOctaves, int randomSeed, bool, bool, int, bool,
                             const kiln::Ref<kiln::Array>&)
{
    // Only the seed, octave count and base sizes are used; the other parameters are ignored, and
    // each call makes a new generator.
    auto perlin = kiln::make<OptimizedPerlin>(randomSeed, numOctaves);
    perlin->fill(*this, baseX, baseY, 0, {});
}

void BitmapData::velDrawToSurface(const kiln::Dynamic& surface, const kiln::Ref<geom::Matrix>& matrix,
                                  const kiln::Ref<geom::ColorTransform>& colorTransform, const kiln::Dynamic& blendMode,
                                  const kiln::Ref<geom::Rectangle>& clipRect, bool smoothing)
{
    vel_render_surface_to_surface.call(surface, velHandle, matrix, colorTransform, blendMode, clipRect, smoothing);
}

void BitmapData::lock() { }

kiln::Ref<kiln::Array> BitmapData::getVector(const kiln::Ref<geom::Rectangle>& rect)
{
    auto pixels = kiln::make<kiln::Array>();
    int n = pixelCount(rect, 1);
    // A null or empty rect returns an empty array with no native call.
    if (n <= 0)
        return pixels;
    // Pre-sized to one zero per pixel so the native call fills the array in place.
    pixels->items.assign(size_t(n), kiln::Dynamic(0));
    vel_bitmap_data_get_array.call(velHandle, rect, pixels);
    return pixels;
}

kiln::Ref<utils::ByteArray> BitmapData::getPixels(const kiln::Ref<geom::Rectangle>& rect)
{
    // The position is set to the end, so later writes append after the pixels; a null result is
    // returned as it is.
    auto bytes = vel_bitmap_data_get_pixels(velHandle, rect).asRef<utils::ByteArray>();
    if (bytes)
        bytes->position = bytes->length;
    return bytes;
}

int BitmapData::getPixel32(int x, int y) const { return vel_bitmap_data_get_pixel32.callIntUnframed(velHandle, x, y); }

int BitmapData::getPixel(int x, int y) const { return vel_bitmap_data_get_pixel.callIntUnframed(velHandle, x, y); }

kiln::Ref<geom::Rectangle> BitmapData::getColorBoundsRect(int mask, int colour, bool findColor)
{
    // The rectangle is created here and the native call fills it.
    auto result = kiln::make<geom::Rectangle>();
    vel_bitmap_data_get_color_bounds_rect.call(velHandle, mask, colour, findColor, result);
    return result;
}

kiln::Ref<geom::Rectangle> BitmapData::generateFilterRect(const kiln::Ref<geom::Rectangle>& sourceRect,
                                                          const kiln::Ref<filters::BitmapFilter>& filter)
{
    auto result = kiln::make<geom::Rectangle>();
    vel_bitmap_data_generate_filter_rect.call(sourceRect, filter, result);
    return result;
}

void BitmapData::fillRectEx(const kiln::Ref<geom::Rectangle>& rect, int colour, int alpha)
{
    vel_bitmap_data_fill.call(velHandle, rect, colour, alpha);
}

void BitmapData::fillRect(const kiln::Ref<geom::Rectangle>& rect, int colour)
{
    // Splits an ARGB colour into colour and alpha for the same primitive that fillRectEx calls
    // with them directly.
    vel_bitmap_data_fill.call(velHandle, rect, extractColor(colour), extractAlpha(colour));
}

kiln::Ref<utils::ByteArray> BitmapData::encode(const std::string& format, double quality)
{
    return vel_bitmap_data_encode(velHandle, format, quality).asRef<utils::ByteArray>();
}

void BitmapData::dumpBits() { vel_bitmap_data_dump_bits.call(velHandle); }

void BitmapData::draw(IBitmapDrawable& source, const kiln::Ref<geom::Matrix>& matrix,
                      const kiln::Ref<geom::ColorTransform>& colorTransform, const kiln::Dynamic& blendMode,
                      const kiln::Ref<geom::Rectangle>& clipRect, bool smoothing)
{
    // The source draws itself onto this bitmap's handle, so any IBitmapDrawable, another
    // BitmapData included, can be drawn.
    source.velDrawToSurface(velHandle, matrix, colorTransform, blendMode, clipRect, smoothing);
}

// Drops only this instance's handle; afterwards the object is handle-less, like one from empty().
void BitmapData::dispose() { velHandle = {}; }

void BitmapData::destroyHardwareSurface() { vel_bitmap_data_destroy_hardware_surface.call(velHandle); }

void BitmapData::createHardwareSurface() { vel_bitmap_data_create_hardware_surface.call(velHandle); }

void BitmapData::copyPixels(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                            const kiln::Ref<geom::Point>& destPoint, const kiln::Ref<BitmapData>&,
                            const kiln::Ref<geom::Point>&, bool mergeAlpha)
{
    // The alpha bitmap and alpha point parameters are not used; a null source passes a null
    // handle.
    vel_bitmap_data_copy.call(handleOf(source), sourceRect, velHandle, destPoint, mergeAlpha);
}

void BitmapData::copyChannel(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                             const kiln::Ref<geom::Point>& destPoint, int sourceChannel, int destChannel)
{
    vel_bitmap_data_copy_channel.call(handleOf(source), sourceRect, velHandle, destPoint, sourceChannel, destChannel);
}

void BitmapData::colorTransform(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<geom::ColorTransform>& colorTransform)
{
    vel_bitmap_data_color_transform.call(velHandle, rect, colorTransform);
}

kiln::Ref<BitmapData> BitmapData::clone()
{
    auto result = empty();
    // The copy gets its own native handle, so later changes to either bitmap do not reach the
    // other.
    result->velHandle = vel_bitmap_data_clone(velHandle);
    return result;
}

void BitmapData::clear(int colour) { vel_bitmap_data_clear.call(velHandle, colour); }

void BitmapData::applyFilter(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                             const kiln::Ref<geom::Point>& destPoint, const kiln::Ref<filters::BitmapFilter>& filter)
{
    // The destination is this bitmap; a null source passes a null handle.
    vel_bitmap_data_apply_filter.call(velHandle, handleOf(source), sourceRect, destPoint, filter);
}

void BitmapData::velStaticInit()
{
    // Every method in this file that reaches the native module uses one of these fields, so this
    // must run before any of them.
    vel_bitmap_data_create = Loader::load("vel_bitmap_data_create", -1);
    vel_bitmap_data_load = Loader::load("vel_bitmap_data_load", 2);
    vel_bitmap_data_from_bytes = Loader::load("vel_bitmap_data_from_bytes", 2);
    vel_bitmap_data_clone = Loader::load("vel_bitmap_data_clone", 1);
    vel_bitmap_data_width = Loader::load("vel_bitmap_data_width", 1);
    vel_bitmap_data_height = Loader::load("vel_bitmap_data_height", 1);
    vel_bitmap_data_get_transparent = Loader::load("vel_bitmap_data_get_transparent", 1);
    vel_bitmap_data_get_pixel = Loader::load("vel_bitmap_data_get_pixel", 3);
    vel_bitmap_data_get_pixel32 = Loader::load("vel_bitmap_data_get_pixel32", 3);
    vel_bitmap_data_set_pixel = Loader::load("vel_bitmap_data_set_pixel", 4);
    vel_bitmap_data_set_pixel32 = Loader::load("vel_bitmap_data_set_pixel32", 4);
    vel_bitmap_data_get_pixel_rgba = Loader::load("vel_bitmap_data_get_pixel_rgba", 3);
    vel_bitmap_data_set_pixel_rgba = Loader::load("vel_bitmap_data_set_pixel_rgba", 4);
    vel_bitmap_data_fill = Loader::load("vel_bitmap_data_fill", 4);
    vel_bitmap_data_clear = Loader::load("vel_bitmap_data_clear", 2);
    vel_bitmap_data_scroll = Loader::load("vel_bitmap_data_scroll", 3);
    vel_bitmap_data_color_transform = Loader::load("vel_bitmap_data_color_transform", 3);
    vel_bitmap_data_copy = Loader::load("vel_bitmap_data_copy", 5);
    vel_bitmap_data_copy_channel = Loader::load("vel_bitmap_data_copy_channel", -1);
    vel_bitmap_data_apply_filter = Loader::load("vel_bitmap_data_apply_filter", 5);
    vel_bitmap_data_generate_filter_rect = Loader::load("vel_bitmap_data_generate_filter_rect", 3);
    vel_bitmap_data_get_color_bounds_rect = Loader::load("vel_bitmap_data_get_color_bounds_rect", 5);
    vel_bitmap_data_noise = Loader::load("vel_bitmap_data_noise", -1);
    vel_bitmap_data_get_pixels = Loader::load("vel_bitmap_data_get_pixels", 2);
    vel_bitmap_data_set_bytes = Loader::load("vel_bitmap_data_set_bytes", 4);
    vel_bitmap_data_get_array = Loader::load("vel_bitmap_data_get_array", 3);
    vel_bitmap_data_set_array = Loader::load("vel_bitmap_data_set_array", 3);
    vel_bitmap_data_encode = Loader::load("vel_bitmap_data_encode", 3);
    vel_bitmap_data_set_format = Loader::load("vel_bitmap_data_set_format", 2);
    vel_bitmap_data_set_flags = Loader::load("vel_bitmap_data_set_flags", 2);
    vel_bitmap_data_create_hardware_surface = Loader::load("vel_bitmap_data_create_hardware_surface", 1);
    vel_bitmap_data_destroy_hardware_surface = Loader::load("vel_bitmap_data_destroy_hardware_surface", 1);
    vel_bitmap_data_dump_bits = Loader::load("vel_bitmap_data_dump_bits", 1);
    vel_render_surface_to_surface = Loader::load("vel_render_surface_to_surface", -1);
}

} // namespace velum::display
