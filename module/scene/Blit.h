// Compositing with pixman, without cairo's per-call set-up, for what the renderer can place on
// whole device pixels: an unscaled bitmap at a whole-pixel offset drawn straight into the frame.
#pragma once

#include "module/surface/Geom.h"

#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

namespace velum::platform {

// A pixman image over the pixels of an ARGB32 or RGB24 cairo image surface, made at the first
// call and released with the surface (the pixels stay where they are for the surface's life);
// null for any other surface. Owned by the surface.
[[nodiscard]] pixman_image_t* pixmanImageOf(cairo_surface_t* surface);

// The largest rectangle of fully opaque pixels in an ARGB32 or RGB24 image surface (all of an
// RGB24 one), worked out once per `version` of its pixels and kept with the surface. Empty for
// other surfaces, and for ARGB32 ones above 65 536 pixels (not worth a scan at every change)
// unless they were prepared for display.
[[nodiscard]] IRect opaqueRectOf(cairo_surface_t* surface, uint64_t version);

// A bitmap kept ready for the display, the way a GPU engine uploads a texture ahead of drawing:
// its pixman image is made now, and its opaque rectangle is worked out now and after every change
// of its pixels whatever its size, so large bitmaps hide what lies under them too.
// releaseDisplayCopy drops both (they are made again, within the size limit, when next drawn).
void prepareForDisplay(cairo_surface_t* surface, uint64_t version);
void releaseDisplayCopy(cairo_surface_t* surface);

// What a render keeps between frames for its blits, so a frame allocates nothing.
struct BlitQueue {
    struct Entry {
        pixman_image_t* source;
        IRect from;   // source pixels
        int x, y;     // where from's top-left corner lands, in device pixels
        double alpha; // 0..1
        IRect opaque; // device pixels this blit covers with opaque pixels; may be empty
        bool hidden;
    };
    std::vector<Entry> entries;
    // The target's clip as pixman boxes, made anew each frame in this kept storage.
    std::vector<pixman_box32_t> clip;
    // Occlusion cells (8 x 8 device pixels over the clip): a cell is covered in this flush when
    // its stamp equals `stamp`.
    std::vector<uint32_t> cover;
    uint32_t stamp = 0;
};

// The image a frame is drawn into, seen by pixman beside the cairo context that draws the rest:
// both write the same pixels, in drawing order, under the same clip.
//
// Blits are queued and composited together by flush(), which the renderer calls before cairo
// draws anything else and at the end of the frame, so the order of drawing stays the order of
// the scene. A queued blit whose pixels all lie under opaque pixels of blits queued after it is
// skipped: it could change nothing; one partly under them is cut down to the bounding box of the
// 8 x 8 cells that are not covered.
class BlitTarget {
public:
    // Usable when `cr` draws into an ARGB32 or RGB24 image surface without device offset or
    // scale, under no clip or a clip of whole-pixel rectangles.
    BlitTarget(cairo_t* cr, BlitQueue& queue);
    ~BlitTarget();
    BlitTarget(const BlitTarget&) = delete;
    BlitTarget& operator=(const BlitTarget&) = delete;

    [[nodiscard]] bool usable() const { return m_image != nullptr; }
    // The device pixels the clip lets through, as one bounding rectangle.
    [[nodiscard]] const IRect& clipBox() const { return m_clipBox; }
    // Queues `from` (a rectangle of `source`'s pixels) to be composited OVER the target with its
    // top-left corner at device pixel (x, y), within the clip, at opacity `alpha` (0..1);
    // `opaque` is the part of `from` whose pixels are fully opaque (may be empty). The pixels come
    // out as cairo's would for the same bitmap filled at that offset.
    void over(pixman_image_t* source, const IRect& from, int x, int y, double alpha, const IRect& opaque);
    [[nodiscard]] bool pending() const { return !m_queue.entries.empty(); }
    // Composites what is queued, leaving out what is hidden.
    void flush();
    // How many queued blits flush() found hidden, over the life of this target.
    [[nodiscard]] int hiddenCount() const { return m_hidden; }

private:
    void markHidden();

    BlitQueue& m_queue;
    cairo_surface_t* m_surface = nullptr;
    pixman_image_t* m_image = nullptr;
    IRect m_clipBox;
    bool m_written = false;
    int m_hidden = 0;
};

} // namespace velum::platform
