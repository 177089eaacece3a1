// A pixel surface of the native module: width x height 32-bit pixels, opaque or transparent.
// The pixels live in the module; this object holds the native handle and forwards every
// operation to one primitive. It is shown on the stage through a Bitmap.
//
// Colours are 0xAARRGGBB (32-bit) or 0xRRGGBB (24-bit) integers, passed through unchanged; the
// module converts. A bitmap data without a handle (too small, or disposed) sends a null handle,
// which the module answers with null or ignores.
#pragma once

#include "velum/display/IBitmapDrawable.h"
#include "velum/geom/Rectangle.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velum::filters {
class BitmapFilter;
} // namespace velum::filters

namespace velum::geom {
class ColorTransform;
class Matrix;
} // namespace velum::geom

namespace velum::utils {
class ByteArray;
} // namespace velum::utils

namespace velum::display {

class BitmapData : public kiln::Object, public IBitmapDrawable {
public:
    static constexpr int CLEAR = 0x00000000;
    static constexpr int BLACK = int(0xFF000000u);
    // Opaque white.
    static constexpr int WHITE = int(0xFFFFFFFFu);
    static constexpr int RED = int(0xFFFF0000u);
    static constexpr int GREEN = int(0xFF00FF00u);
    static constexpr int BLUE = int(0xFF0000FFu);
    static constexpr const char* PNG = "png";
    static constexpr const char* JPG = "jpg";
    // Creation flags.
    static constexpr int TRANSPARENT = 1;
    static constexpr int HARDWARE = 2;
    // Pixel formats.
    static constexpr int FORMAT_8888 = 0;
    static constexpr int FORMAT_4444 = 1;
    static constexpr int FORMAT_565 = 2;

    // A surface filled with `fillColour` (0xAARRGGBB; opaque white when absent). A width or
    // height below 1 makes a bitmap data without a handle and asks the module for nothing. The
    // GPU mode is handed to the module untouched.
    BitmapData(int width, int height, bool transparent = true, std::optional<int> fillColour = std::nullopt,
               const kiln::Dynamic& gpuMode = {});
    [[nodiscard]] std::string className() const override { return "velum.display.BitmapData"; }

    // ---- loading: each gives a new bitmap data whose handle is what the module answered (null
    // on failure) ----

    [[nodiscard]] static kiln::Ref<BitmapData> load(const std::string& filename, int format = 0);
    // A PNG or JPEG file in `bytes`; `rawAlpha` (one byte per pixel) makes it transparent.
    [[nodiscard]] static kiln::Ref<BitmapData> loadFromBytes(const kiln::Ref<utils::ByteArray>& bytes,
                                                             const kiln::Ref<utils::ByteArray>& rawAlpha = nullptr);
    [[nodiscard]] static kiln::Ref<BitmapData> loadFromStandardBytes(std::vector<uint8_t> bytes,
                                                                     std::optional<std::vector<uint8_t>> rawAlpha = std::nullopt);

    // ---- colours ----

    // (alpha << 24) | rgb, or opaque rgb when no alpha is given; rgb is not masked.
    [[nodiscard]] static int createColor(int rgb, std::optional<int> alpha = std::nullopt);
    // The alpha byte, 0..255.
    [[nodiscard]] static int extractAlpha(int argb) { return int(uint32_t(argb) >> 24); }
    [[nodiscard]] static int extractColor(int argb) { return argb & 0xFFFFFF; }

    // ---- properties, asked of the module on every read (0 / false without a handle) ----
    [[nodiscard]] bool transparent() const { return velGetTransparent(); }
    [[nodiscard]] int width() const { return velGetWidth(); }
    [[nodiscard]] int height() const { return velGetHeight(); }
    [[nodiscard]] kiln::Ref<geom::Rectangle> rect() const { return velGetRect(); }

    // ---- operations ----

    virtual void noise(int randomSeed, int low = 0, int high = 255, int channelOptions = 7, bool grayScale = false);
    virtual void setFormat(int format);
    // Does nothing: writes show without it.
    virtual void unlock(const kiln::Ref<geom::Rectangle>& changeRect = nullptr);
    // Writes rect's pixels from `pixels` (0xAARRGGBB, row by row); an array shorter than the
    // rectangle's pixel count is ignored.
    virtual void setVector(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<kiln::Array>& pixels);
    // Writes rect's pixels from the bytes at the array's position (alpha, red, green, blue per
    // pixel) and advances the position over them. Raises the end-of-file error, sending nothing,
    // when fewer bytes remain.
    virtual void setPixels(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<utils::ByteArray>& bytes);
    virtual void setPixel32(int x, int y, int colour);
    virtual void setPixel(int x, int y, int colour);
    virtual void setFlags(int flags);
    virtual void scroll(int x, int y);
    // Grey fractal noise computed here (OptimizedPerlin) and written pixel by pixel. Only the
    // base, the octave count and the seed are used.
    virtual void perlinNoise(double baseX, double baseY, int numOctaves, int randomSeed, bool stitch, bool fractalNoise,
                             int channelOptions = 7, bool grayScale = false, const kiln::Ref<kiln::Array>& offsets = nullptr);
    // Draws this surface into `surface` (a native surface handle).
    void velDrawToSurface(const kiln::Dynamic& surface, const kiln::Ref<geom::Matrix>& matrix,
                          const kiln::Ref<geom::ColorTransform>& colorTransform, const kiln::Dynamic& blendMode,
                          const kiln::Ref<geom::Rectangle>& clipRect, bool smoothing) override;
    // Does nothing: pixel reads and writes need no locking.
    virtual void lock();
    // The pixels of rect as 0xAARRGGBB, row by row; an empty array, without asking the module,
    // when the rectangle holds no pixel.
    [[nodiscard]] virtual kiln::Ref<kiln::Array> getVector(const kiln::Ref<geom::Rectangle>& rect);
    // The pixels of rect as bytes (alpha, red, green, blue), the position at the end; null when
    // the module gives nothing.
    [[nodiscard]] virtual kiln::Ref<utils::ByteArray> getPixels(const kiln::Ref<geom::Rectangle>& rect);
    [[nodiscard]] virtual int getPixel32(int x, int y) const;
    [[nodiscard]] virtual int getPixel(int x, int y) const;
    // The bounds of the pixels whose (colour & mask) equals (colour & mask), or differs when
    // findColor is false.
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> getColorBoundsRect(int mask, int colour, bool findColor = true);
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> generateFilterRect(const kiln::Ref<geom::Rectangle>& sourceRect,
                                                                        const kiln::Ref<filters::BitmapFilter>& filter);
    // Sets the pixels of rect to `colour` with the given alpha; the colour goes unchanged.
    virtual void fillRectEx(const kiln::Ref<geom::Rectangle>& rect, int colour, int alpha = 255);
    // Sets the pixels of rect to the 32-bit colour.
    virtual void fillRect(const kiln::Ref<geom::Rectangle>& rect, int colour);
    // The surface as a PNG or JPEG file; null when the module cannot encode it.
    [[nodiscard]] virtual kiln::Ref<utils::ByteArray> encode(const std::string& format, double quality = 0.9);
    virtual void dumpBits();
    // Draws `source` into this surface.
    virtual void draw(IBitmapDrawable& source, const kiln::Ref<geom::Matrix>& matrix = nullptr,
                      const kiln::Ref<geom::ColorTransform>& colorTransform = nullptr, const kiln::Dynamic& blendMode = {},
                      const kiln::Ref<geom::Rectangle>& clipRect = nullptr, bool smoothing = false);
    // Drops the handle; the module frees the pixels once no handle refers to them.
    virtual void dispose();
    virtual void destroyHardwareSurface();
    virtual void createHardwareSurface();
    // The alpha bitmap and alpha point are accepted and not used.
    virtual void copyPixels(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                            const kiln::Ref<geom::Point>& destPoint, const kiln::Ref<BitmapData>& alphaBitmapData = nullptr,
                            const kiln::Ref<geom::Point>& alphaPoint = nullptr, bool mergeAlpha = false);
    virtual void copyChannel(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                             const kiln::Ref<geom::Point>& destPoint, int sourceChannel, int destChannel);
    virtual void colorTransform(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<geom::ColorTransform>& colorTransform);
    // A new bitmap data with a copy of the pixels.
    [[nodiscard]] virtual kiln::Ref<BitmapData> clone();
    virtual void clear(int colour);
    virtual void applyFilter(const kiln::Ref<BitmapData>& source, const kiln::Ref<geom::Rectangle>& sourceRect,
                             const kiln::Ref<geom::Point>& destPoint, const kiln::Ref<filters::BitmapFilter>& filter);

    // The native surface; null for a bitmap data without pixels.
    kiln::Dynamic velHandle;

    static void velStaticInit();

protected:
    // What the public properties do, as overridable steps for subclasses.
    [[nodiscard]] virtual bool velGetTransparent() const;
    [[nodiscard]] virtual int velGetHeight() const;
    [[nodiscard]] virtual int velGetWidth() const;
    // A new rectangle (0, 0, width, height).
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> velGetRect() const;

    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_bitmap_data_create;
    static inline velum::Primitive vel_bitmap_data_load;
    static inline velum::Primitive vel_bitmap_data_from_bytes;
    static inline velum::Primitive vel_bitmap_data_clone;
    static inline velum::Primitive vel_bitmap_data_width;
    static inline velum::Primitive vel_bitmap_data_height;
    static inline velum::Primitive vel_bitmap_data_get_transparent;
    static inline velum::Primitive vel_bitmap_data_get_pixel;
    static inline velum::Primitive vel_bitmap_data_get_pixel32;
    static inline velum::Primitive vel_bitmap_data_set_pixel;
    static inline velum::Primitive vel_bitmap_data_set_pixel32;
    // Loaded with the class although no operation uses them.
    static inline velum::Primitive vel_bitmap_data_get_pixel_rgba;
    static inline velum::Primitive vel_bitmap_data_set_pixel_rgba;
    static inline velum::Primitive vel_bitmap_data_fill;
    static inline velum::Primitive vel_bitmap_data_clear;
    static inline velum::Primitive vel_bitmap_data_scroll;
    static inline velum::Primitive vel_bitmap_data_color_transform;
    static inline velum::Primitive vel_bitmap_data_copy;
    static inline velum::Primitive vel_bitmap_data_copy_channel;
    static inline velum::Primitive vel_bitmap_data_apply_filter;
    static inline velum::Primitive vel_bitmap_data_generate_filter_rect;
    static inline velum::Primitive vel_bitmap_data_get_color_bounds_rect;
    static inline velum::Primitive vel_bitmap_data_noise;
    static inline velum::Primitive vel_bitmap_data_get_pixels;
    static inline velum::Primitive vel_bitmap_data_set_bytes;
    static inline velum::Primitive vel_bitmap_data_get_array;
    static inline velum::Primitive vel_bitmap_data_set_array;
    static inline velum::Primitive vel_bitmap_data_encode;
    static inline velum::Primitive vel_bitmap_data_set_format;
    static inline velum::Primitive vel_bitmap_data_set_flags;
    static inline velum::Primitive vel_bitmap_data_create_hardware_surface;
    static inline velum::Primitive vel_bitmap_data_destroy_hardware_surface;
    static inline velum::Primitive vel_bitmap_data_dump_bits;
    static inline velum::Primitive vel_render_surface_to_surface;
};

} // namespace velum::display
