// Offscreen layers of nodes drawn as a whole (cacheAsBitmap, filters): the node's content is
// drawn once into an image, its filter chain applied, and the result kept and composited until
// something it was made from changes. A move by whole device pixels reuses the layer as it is.
#pragma once

#include "module/surface/Filters.h"
#include "module/surface/Geom.h"
#include "module/scene/GraphicsList.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velum::platform {

class Node;
class Surface;

class LayerCache {
public:
    LayerCache();
    ~LayerCache();
    LayerCache(const LayerCache&) = delete;
    LayerCache& operator=(const LayerCache&) = delete;

    // A layer ready to composite: its pixels (premultiplied ARGB32, owned by the cache and valid
    // until the next call into it) go at device position (x, y). Null pixels: nothing to draw.
    struct Layer {
        cairo_surface_t* pixels = nullptr;
        int x = 0, y = 0;
    };

    // Draws `content` into a target whose user space is `node`'s content space, through
    // `observer` (which must record the bitmaps painted, for the partial redraws).
    using DrawContent = std::function<void(cairo_t* target, PaintObserver* observer)>;

    // The layer of `node` whose content space maps to device pixels by `contentToDevice`, with
    // the colour transform `ct` inherited from its ancestors. Only what can show within `limit`
    // (device pixels) is kept. A layer is reused when the node's subtree, its filters, `ct`, the
    // linear part of the matrix, the fraction of its translation and the bitmaps it shows are as
    // when it was made; otherwise `draw` is called and the filters run again. The bitmaps the
    // layer shows are reported to `observer` (may be null) in device space each time; under
    // filters a change to one of them is reported as changing the whole layer.
    Layer acquire(const Node& node, const Matrix& contentToDevice, const ColorTransform& ct, const IRect& limit,
        PaintObserver* observer, const DrawContent& draw);

    // Called after each full frame: drops the layers of nodes that died, and those not acquired
    // during the last 60 calls (their node left the tree or stopped being drawn).
    void dropUnused();

    [[nodiscard]] size_t size() const { return m_entries.size(); }

    // How many times any cache drew a node's content into a layer (tests and benchmarks).
    [[nodiscard]] static uint64_t contentDraws();

private:
    struct Use {
        std::shared_ptr<Surface> surface;
        Matrix toLayer;
        Rect area;
        bool smooth;
        bool anyChange;
    };
    struct Entry;

    [[nodiscard]] static bool reusable(const Entry& e, const Node& node, const Matrix& m, const ColorTransform& ct,
        const IRect& contentRect, uint64_t stamp);

    std::vector<std::unique_ptr<Entry>> m_entries;
};

// The latest stamp of anything the content of `node` depends on (see Node::contentStamp): the
// node's own content and graphics, and everything below it. A subtree showing a mask takes the
// scene generation, since its mask may sit anywhere in the scene.
[[nodiscard]] uint64_t subtreeStamp(const Node& node);

} // namespace velum::platform
