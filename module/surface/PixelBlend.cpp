/*
 * Subtracts one cairo image surface from another directly on their pixels. subtractSurface checks
 * both surfaces, lines them up by their device offsets and clips to the overlap, then hands
 * matching row pointers to subtractPixels, which does the per-channel arithmetic. The target is
 * flushed before its pixels are read and marked dirty afterwards, so cairo's view matches the
 * direct writes.
 */
#include "module/surface/PixelBlend.h"

#include <algorithm>
#include <cmath>

namespace velum::platform {

void subtractPixels(uint32_t* backdrop, int backdropStride, const uint32_t* layer, int layerStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        uint32_t* b = backdrop + size_t(y) * size_t(backdropStride);
        const uint32_t* l = layer + size_t(y) * size_t(layerStride);
        for (int x = 0; x < width; ++x) {
            uint32_t s = l[x];
            // A zero layer pixel takes nothing away, so the backdrop pixel is left as it is.
            if (s == 0)
                continue;
            uint32_t d = b[x];
            // The backdrop's alpha byte is carried over; the loop below runs only over the three
            // colour bytes (shifts 0, 8 and 16).
            uint32_t out = d & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Done in int so the difference can go negative before the floor: a backdrop byte
                // of 0x40 minus a layer byte of 0x60 gives -32, which is stored as 0.
                int c = int((d >> shift) & 0xFF) - int((s >> shift) & 0xFF);
                out |= uint32_t(std::max(c, 0)) << shift;
            }
            b[x] = out;
        }
    }
}

namespace {

// Only image surfaces in a good state with 32-bit pixel words (ARGB32 or RGB24) are accepted,
// since their data is read as uint32_t.
bool usable(cairo_surface_t* s)
{
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_format_t f = cairo_image_surface_get_format(s);
    return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
}

} // namespace

bool subtractSurface(cairo_surface_t* target, cairo_surface_t* layer)
{
    // The layer must also carry alpha; an RGB24 layer is refused even though it would pass as a
    // target.
    if (!usable(target) || !usable(layer) || cairo_image_surface_get_format(layer) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(target);
    cairo_surface_flush(layer);
    // A pixel of a surface is its device position plus the surface's device offset.
    double tx, ty, lx, ly;
    cairo_surface_get_device_offset(target, &tx, &ty);
    cairo_surface_get_device_offset(layer, &lx, &ly);
    // Example: a target offset of (0, 0) and a layer offset of (-10, -5) give d = (10, 5), so
    // layer pixel (0, 0) lands on target pixel (10, 5).
    int dx = int(std::lround(tx - lx)), dy = int(std::lround(ty - ly)); // layer pixel + d = target pixel
    int lw = cairo_image_surface_get_width(layer), lh = cairo_image_surface_get_height(layer);
    int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    // The layer columns and rows that fall inside the target. Example: dx = -3, a layer 10 wide
    // and a target 5 wide give x0 = 3 and x1 = min(10, 8) = 8.
    int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
    int x1 = std::min(lw, tw - dx), y1 = std::min(lh, th - dy);
    if (x1 <= x0 || y1 <= y0)
        return true;
    // cairo strides are in bytes; subtractPixels takes them in pixels.
    int tStride = cairo_image_surface_get_stride(target) / 4, lStride = cairo_image_surface_get_stride(layer) / 4;
    auto* t = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    auto* l = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(layer));
    subtractPixels(t + size_t(y0 + dy) * size_t(tStride) + size_t(x0 + dx), tStride,
                   l + size_t(y0) * size_t(lStride) + size_t(x0), lStride, x1 - x0, y1 - y0);
    cairo_surface_mark_dirty(target);
    return true;
}

} // namespace velum::platform
