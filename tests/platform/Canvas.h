// An opaque cairo target like a window surface, for the scene tests: pixels read and written as
// 0xRRGGBB.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace velum::test {

// Owns an RGB24 cairo image surface and a context that draws into it. The destructor frees both,
// so copying is deleted to prevent a double free.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;

    Canvas(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h))
        , cr(cairo_create(surface))
    {
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    [[nodiscard]] uint32_t at(int x, int y) const
    {
        // Flushing makes pending cairo drawing visible in the pixel memory. The mask drops the
        // unused top byte of each RGB24 pixel.
        cairo_surface_flush(surface);
        return row(y)[x] & 0xFFFFFF;
    }
    void poke(int x, int y, uint32_t rgb)
    {
        cairo_surface_flush(surface);
        row(y)[x] = rgb;
        // Tells cairo the memory was changed outside it, so later drawing sees the new pixel.
        cairo_surface_mark_dirty(surface);
    }
    [[nodiscard]] int width() const { return cairo_image_surface_get_width(surface); }
    [[nodiscard]] int height() const { return cairo_image_surface_get_height(surface); }

private:
    [[nodiscard]] uint32_t* row(int y) const
    {
        // Rows lie stride bytes apart, which can exceed width times four. Nothing checks x or y
        // against the size.
        auto* bytes = cairo_image_surface_get_data(surface) + size_t(y) * size_t(cairo_image_surface_get_stride(surface));
        return reinterpret_cast<uint32_t*>(bytes);
    }
};

} // namespace velum::test
