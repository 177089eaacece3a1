// Draws a tree of nodes into a cairo target and works out what changed since the last frame.
#pragma once

#include "module/scene/GraphicsList.h"
#include "module/surface/Geom.h"
#include "velum/display/BlendMode.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velum::platform {

using display::BlendMode;

class LayerCache;
struct BlitQueue;
class Node;
class Surface;

// The view transform of a stage of design size stageW x stageH shown in a window of windowW x
// windowH, by stage scale mode index (0 show all, 1 no scale, 2 no border, 3 exact fit) and align
// index (0 top right, 1 top left, 2 top, 3 right, 4 left, 5 bottom right, 6 bottom left,
// 7 bottom). Show all and no border scale uniformly to fit inside or to cover; the free space is
// shared out by the alignment (top/left edges stay put, an unnamed axis is centred). Exact fit
// stretches each axis. Without scaling the stage is not scaled and the alignment places its
// design area in the window. Give the result to the target with cairo_set_matrix before render.
[[nodiscard]] Matrix stageViewMatrix(int scaleMode, int align, double stageW, double stageH, double windowW, double windowH);

// The renderer of one target. What it draws, per node: its opaque background, graphics and
// children under its matrix, scroll rectangle (a clip), mask (the content shows through the
// pixels the mask draws; a mask's own alpha and colours do not count, its bitmaps' alpha does),
// alpha (a group painted with that alpha when the node paints more than one thing, otherwise the
// alpha goes into its one paint), blend mode and colour transform.
//
// Blend modes become cairo operators: MULTIPLY, SCREEN, LIGHTEN, DARKEN, DIFFERENCE, ADD,
// OVERLAY and HARDLIGHT the operator of that name; SUBTRACT takes the node's pixels from what is
// under them, max(0, backdrop - layer) per premultiplied channel, on the pixels of the target
// (cairo cannot subtract; subtractPixels); INVERT paints white with DIFFERENCE
// through the node's pixels; ALPHA and ERASE become DEST_IN and DEST_OUT inside a LAYER parent
// and draw normally elsewhere (on the opaque stage they would punch holes to nothing); LAYER
// draws the node as one group.
//
// Colour transforms are applied, concatenated down the tree, to every solid colour, gradient
// stop, point colour and bitmap pixel (bitmaps through a transformed copy, kept until their
// pixels change). The result is the same as transforming each drawn pixel, except where a node's
// pieces overlap with partial alpha, as the transform applies before compositing. Alpha becomes
// A x multiplier + offset: the multiplier alone is the node's alpha (a group composited once);
// with an alpha offset in play both go into every paint, the multiplier first.
//
// A node with filters or cacheAsBitmap is drawn through an offscreen layer (LayerCache): its
// content (background, graphics, children, mask) is drawn into an image in device pixels, the
// filters run on it in order, and the image is composited with the node's alpha and blend mode.
// Layers are kept between frames; a node moved by whole device pixels is composited again as it
// is. At a whole-pixel offset a cached layer gives the pixels the direct drawing gives.
//
// A scale-9 grid warps the node's own graphics (Scale9Warp); its children scale plainly.
class Renderer : private PaintObserver {
public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws `root` into `target` over a background of backgroundRgb, with the target's current
    // matrix as the view transform (stage space to device pixels). `damageOut`, when given, is
    // replaced by the device rectangles that changed.
    //
    // The target is taken to hold the previous frame when it is the same surface (same pixels,
    // size and stride), with the same matrix and background, and invalidate() was not called.
    // Then: if nothing in any node or graphics list changed, nothing is drawn and no damage is
    // reported; if only pixels of bitmaps on screen changed, only those regions are redrawn and
    // reported (rounded out to whole pixels, clipped to where the bitmaps show). Otherwise the
    // whole target is redrawn and its full rectangle reported.
    void render(Node& root, cairo_t* target, uint32_t backgroundRgb, std::vector<IRect>* damageOut);

    // The next render redraws everything (the target lost its pixels or was replaced).
    void invalidate() { m_valid = false; }

    // How vector shapes are antialiased (the stage's quality); a change redraws everything at
    // the next render. Bitmaps are sampled as their fills say, whatever this is.
    void setAntialias(cairo_antialias_t antialias);
    // A rectangle of stage space outlined over the picture (the focus rectangle, drawFocusRect),
    // or none; a change redraws everything at the next render.
    void setFocusRect(std::optional<Rect> stageRect);

    // Whether bitmaps that land unscaled on whole device pixels are composited straight into
    // an image target (on by default); off, they take the general path, which draws the same
    // pixels at a higher cost per bitmap.
    void setDirectBlits(bool on) { m_directBlits = on; }
    // How many bitmaps the last render placed by the direct path (drawn or found hidden), and
    // how many of those it left out as hidden under opaque pixels of bitmaps above them.
    [[nodiscard]] int directBitmapsLastFrame() const { return m_directBitmaps; }
    [[nodiscard]] int hiddenBitmapsLastFrame() const { return m_hiddenBitmaps; }

    // Draws the content of `node` (background, graphics, children; its own matrix, alpha,
    // colour transform, visibility, scroll rectangle, mask and filters left out) into `cr` under
    // `matrix`, with `ct` and blend mode index `blendMode`: drawing a display object into a bitmap.
    static void drawContent(const Node& node, cairo_t* cr, const Matrix& matrix, const ColorTransform& ct, BlendMode blendMode);

private:
    struct SurfaceUse {
        std::shared_ptr<Surface> surface;
        Matrix toDevice;
        Rect area;
        bool smooth;
        bool anyChange;
    };
    struct TransformedCopy {
        std::weak_ptr<Surface> surface;
        const Surface* key;
        uint64_t version;
        ColorTransform ct;
        cairo_surface_t* pixels;
        bool used;
    };
    struct TargetKey {
        cairo_surface_t* surface = nullptr;
        unsigned char* data = nullptr;
        int width = 0, height = 0, stride = 0;
        cairo_matrix_t matrix{};
        [[nodiscard]] bool operator==(const TargetKey& o) const;
    };

    void surfacePainted(const std::shared_ptr<Surface>& surface, const Matrix& surfaceToDevice, const Rect& deviceArea,
                        bool smooth, bool anyChangeCoversArea) override;
    cairo_surface_t* colorTransformed(const std::shared_ptr<Surface>& surface, const ColorTransform& ct) override;

    void drawFrame(Node& root, cairo_t* target, uint32_t backgroundRgb);
    [[nodiscard]] std::vector<IRect> changedRegions(const IRect& targetRect);
    static TargetKey keyOf(cairo_t* target);
    static IRect deviceRect(cairo_t* target);

    bool m_valid = false;
    bool m_directBlits = true;
    int m_directBitmaps = 0;
    int m_hiddenBitmaps = 0;
    cairo_antialias_t m_antialias = CAIRO_ANTIALIAS_DEFAULT;
    std::optional<Rect> m_focusRect;
    uint64_t m_generation = 0;
    uint32_t m_background = 0;
    TargetKey m_target;
    bool m_recording = false;
    std::vector<SurfaceUse> m_uses; // every bitmap painted in the last full frame
    std::vector<TransformedCopy> m_copies;
    std::unique_ptr<LayerCache> m_layers;
    std::unique_ptr<BlitQueue> m_blitQueue; // kept between frames so that a frame allocates nothing
};

} // namespace velum::platform
