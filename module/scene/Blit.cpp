#include "module/scene/Blit.h"

#include <algorithm>
#include <cmath>

namespace velum::platform {

namespace {

    const cairo_user_data_key_t kPixmanImageKey{};
    const cairo_user_data_key_t kOpaqueRectKey{};

    void unrefImage(void* image) { pixman_image_unref(static_cast<pixman_image_t*>(image)); }

    // A whole number of pixels: cairo's rectangle lists carry doubles.
    bool whole(double v) { return v == std::floor(v) && std::abs(v) < double(1 << 30); }

    struct OpaqueRect {
        uint64_t version;
        IRect rect;
        // Kept for display (prepareForDisplay): scanned whatever its size.
        bool forDisplay = false;
    };

    void deleteOpaqueRect(void* p) { delete static_cast<OpaqueRect*>(p); }

    // The largest rectangle of pixels with alpha 0xFF, by the histogram method: each row turns
    // the columns into bars of opaque pixels ending there, and the largest rectangle under the
    // bars is found with a stack of rising bars.
    IRect largestOpaqueRect(const unsigned char* data, int width, int height, int stride)
    {
        std::vector<int> bars(size_t(width) + 1, 0);
        std::vector<int> rising;
        rising.reserve(size_t(width) + 1);
        IRect best;
        long bestArea = 0;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < width; ++x)
                bars[size_t(x)] = (row[x] >> 24) == 0xFF ? bars[size_t(x)] + 1 : 0;
            rising.clear();
            for (int x = 0; x <= width; ++x) {
                // The sentinel bar of height 0 past the end empties the stack.
                int h = bars[size_t(x)];
                while (!rising.empty() && bars[size_t(rising.back())] >= h) {
                    int top = bars[size_t(rising.back())];
                    rising.pop_back();
                    int left = rising.empty() ? 0 : rising.back() + 1;
                    long area = long(top) * (x - left);
                    if (area > bestArea) {
                        bestArea = area;
                        best = {left, y - top + 1, x - left, top};
                    }
                }
                rising.push_back(x);
            }
        }
        return best;
    }

    constexpr int kCell = 8;
    constexpr long kMaxScannedPixels = 1 << 16;

} // namespace

pixman_image_t* pixmanImageOf(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    if (auto* image = static_cast<pixman_image_t*>(cairo_surface_get_user_data(surface, &kPixmanImageKey)))
        return image;
    pixman_format_code_t format;
    switch (cairo_image_surface_get_format(surface)) {
    case CAIRO_FORMAT_ARGB32:
        format = PIXMAN_a8r8g8b8;
        break;
    case CAIRO_FORMAT_RGB24:
        format = PIXMAN_x8r8g8b8;
        break;
    default:
        return nullptr;
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data)
        return nullptr;
    pixman_image_t* image = pixman_image_create_bits(format, cairo_image_surface_get_width(surface),
                                                     cairo_image_surface_get_height(surface),
                                                     reinterpret_cast<uint32_t*>(data), cairo_image_surface_get_stride(surface));
    if (!image)
        return nullptr;
    if (cairo_surface_set_user_data(surface, &kPixmanImageKey, image, unrefImage) != CAIRO_STATUS_SUCCESS) {
        pixman_image_unref(image);
        return nullptr;
    }
    return image;
}

IRect opaqueRectOf(cairo_surface_t* surface, uint64_t version)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return {};
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format == CAIRO_FORMAT_RGB24)
        return {0, 0, width, height};
    if (format != CAIRO_FORMAT_ARGB32)
        return {};
    auto* kept = static_cast<OpaqueRect*>(cairo_surface_get_user_data(surface, &kOpaqueRectKey));
    if (kept && kept->version == version)
        return kept->rect;
    if (long(width) * height > kMaxScannedPixels && !(kept && kept->forDisplay))
        return {};
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    IRect rect = data ? largestOpaqueRect(data, width, height, cairo_image_surface_get_stride(surface)) : IRect{};
    if (kept) {
        kept->version = version;
        kept->rect = rect;
    } else {
        auto* fresh = new OpaqueRect{version, rect};
        if (cairo_surface_set_user_data(surface, &kOpaqueRectKey, fresh, deleteOpaqueRect) != CAIRO_STATUS_SUCCESS)
            delete fresh;
    }
    return rect;
}

void prepareForDisplay(cairo_surface_t* surface, uint64_t version)
{
    if (!pixmanImageOf(surface) || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return;
    auto* kept = static_cast<OpaqueRect*>(cairo_surface_get_user_data(surface, &kOpaqueRectKey));
    if (!kept) {
        // Any version but the current one, so that the scan below runs.
        kept = new OpaqueRect{~version, {}};
        if (cairo_surface_set_user_data(surface, &kOpaqueRectKey, kept, deleteOpaqueRect) != CAIRO_STATUS_SUCCESS) {
            delete kept;
            return;
        }
    }
    kept->forDisplay = true;
    (void)opaqueRectOf(surface, version);
}

void releaseDisplayCopy(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    cairo_surface_set_user_data(surface, &kPixmanImageKey, nullptr, nullptr);
    cairo_surface_set_user_data(surface, &kOpaqueRectKey, nullptr, nullptr);
}

BlitTarget::BlitTarget(cairo_t* cr, BlitQueue& queue)
    : m_queue(queue)
{
    m_queue.entries.clear();
    cairo_surface_t* surface = cairo_get_target(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_group_target(cr) != surface)
        return;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(surface, &ox, &oy);
    cairo_surface_get_device_scale(surface, &sx, &sy);
    if (ox != 0 || oy != 0 || sx != 1 || sy != 1)
        return;
    pixman_image_t* image = pixmanImageOf(surface);
    if (!image)
        return;

    // The clip in device pixels: cairo lists it in user space, so with the identity matrix.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    std::vector<pixman_box32_t>& boxes = m_queue.clip;
    boxes.clear();
    bool representable = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; representable && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        representable = whole(r.x) && whole(r.y) && whole(r.width) && whole(r.height);
        if (representable && r.width > 0 && r.height > 0) {
            boxes.push_back({int32_t(r.x), int32_t(r.y), int32_t(r.x + r.width), int32_t(r.y + r.height)});
            m_clipBox = m_clipBox.united({int(r.x), int(r.y), int(r.width), int(r.height)});
        }
    }
    cairo_rectangle_list_destroy(list);
    if (!representable)
        return;
    pixman_region32_t region;
    pixman_region32_init_rects(&region, boxes.data(), int(boxes.size()));
    // The image is the surface's own, kept between frames: its clip is set anew for each frame.
    bool clipped = pixman_image_set_clip_region32(image, &region);
    pixman_region32_fini(&region);
    if (!clipped)
        return;
    // Whatever cairo drew so far is in the pixels before pixman touches them.
    cairo_surface_flush(surface);
    m_surface = surface;
    m_image = image;
}

BlitTarget::~BlitTarget()
{
    if (!m_image)
        return;
    flush();
    pixman_image_set_clip_region32(m_image, nullptr);
    // cairo is told that the pixels changed behind its back (it drops what it derived from them).
    if (m_written)
        cairo_surface_mark_dirty(m_surface);
}

void BlitTarget::over(pixman_image_t* source, const IRect& from, int x, int y, double alpha, const IRect& opaque)
{
    if (!m_image || from.isEmpty() || !(alpha > 0))
        return;
    m_queue.entries.push_back({source, from, x, y, alpha, alpha >= 1 ? opaque : IRect{}, false});
}

void BlitTarget::markHidden()
{
    auto& entries = m_queue.entries;
    const IRect& box = m_clipBox;
    if (entries.size() < 2 || box.isEmpty())
        return;
    const int columns = (box.width + kCell - 1) / kCell, rows = (box.height + kCell - 1) / kCell;
    m_queue.cover.resize(size_t(columns) * size_t(rows), 0);
    if (++m_queue.stamp == 0) {
        // The stamps wrapped around: old marks could pass for new ones.
        std::fill(m_queue.cover.begin(), m_queue.cover.end(), 0);
        m_queue.stamp = 1;
    }
    const uint32_t stamp = m_queue.stamp;
    uint32_t* cover = m_queue.cover.data();

    // From the top of the scene down: a blit is hidden when every cell its visible pixels touch
    // is covered by opaque pixels of blits above it; then what it covers itself is marked.
    for (size_t i = entries.size(); i-- > 0;) {
        auto& e = entries[i];
        IRect shown = IRect{e.x, e.y, e.from.width, e.from.height}.intersected(box);
        if (shown.isEmpty()) {
            e.hidden = true;
            continue;
        }
        int c0 = (shown.x - box.x) / kCell, c1 = (shown.x + shown.width - 1 - box.x) / kCell;
        int r0 = (shown.y - box.y) / kCell, r1 = (shown.y + shown.height - 1 - box.y) / kCell;
        // The cells it touches that are not covered yet, as one bounding range.
        int uc0 = c1 + 1, uc1 = c0 - 1, ur0 = r1 + 1, ur1 = r0 - 1;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (cover[size_t(r) * size_t(columns) + size_t(c)] != stamp) {
                    uc0 = std::min(uc0, c);
                    uc1 = std::max(uc1, c);
                    ur0 = std::min(ur0, r);
                    ur1 = std::max(ur1, r);
                }
        if (uc0 > uc1) {
            e.hidden = true;
            ++m_hidden;
            continue;
        }
        // Only the part over uncovered cells can still show: the rest is drawn over by opaque
        // pixels later, so the blit is cut down to it.
        IRect keep = shown.intersected(
            {box.x + uc0 * kCell, box.y + ur0 * kCell, (uc1 - uc0 + 1) * kCell, (ur1 - ur0 + 1) * kCell});
        e.from = {e.from.x + keep.x - e.x, e.from.y + keep.y - e.y, keep.width, keep.height};
        e.x = keep.x;
        e.y = keep.y;
        // The cells wholly inside the opaque pixels (a cell cut by the clip box counts by its
        // part inside the box).
        IRect o = e.opaque.intersected(box);
        if (o.isEmpty())
            continue;
        int left = o.x - box.x, top = o.y - box.y, right = left + o.width, bottom = top + o.height;
        int oc0 = (left + kCell - 1) / kCell, or0 = (top + kCell - 1) / kCell;
        int oc1 = right == box.width ? columns : right / kCell;
        int or1 = bottom == box.height ? rows : bottom / kCell;
        for (int r = or0; r < or1; ++r)
            for (int c = oc0; c < oc1; ++c)
                cover[size_t(r) * size_t(columns) + size_t(c)] = stamp;
    }
}

void BlitTarget::flush()
{
    auto& entries = m_queue.entries;
    if (entries.empty())
        return;
    markHidden();
    for (const auto& e : entries) {
        if (e.hidden)
            continue;
        m_written = true;
        if (e.alpha >= 1) {
            pixman_image_composite32(PIXMAN_OP_OVER, e.source, nullptr, m_image, e.from.x, e.from.y, 0, 0, e.x, e.y,
                                     e.from.width, e.from.height);
            continue;
        }
        // cairo paints with an opacity through a solid mask whose alpha is the opacity in 16
        // bits, rounded (pixman keeps its top 8 bits); the same mask gives the same pixels.
        auto level = uint16_t(e.alpha * 65535.0 + 0.5);
        pixman_color_t colour{level, level, level, level};
        if (pixman_image_t* mask = pixman_image_create_solid_fill(&colour)) {
            pixman_image_composite32(PIXMAN_OP_OVER, e.source, mask, m_image, e.from.x, e.from.y, 0, 0, e.x, e.y,
                                     e.from.width, e.from.height);
            pixman_image_unref(mask);
        }
    }
    entries.clear();
}

} // namespace velum::platform
