/*
 * Caches a node's drawn subtree as a device-aligned image, so it can be shown again without
 * redrawing while its content, the non-integer part of its transform, its colour transform and the
 * bitmaps it shows stay the same. acquire finds or creates the node's entry, works out which
 * device pixels the content can reach, and checks the entry with reusable. When the check fails,
 * acquire redraws through the caller's callback, records the bitmaps painted through a Recorder
 * and runs the node's filter chain. Either way it reports those bitmaps to the outer observer at
 * their current device position. dropUnused ages entries and removes the ones that have not been
 * acquired for a while or whose node is gone.
 */
#include "module/scene/LayerCache.h"

#include "module/scene/Node.h"
#include "module/surface/Surface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace velum::platform {

namespace {

    // Counts content redraws across every cache; relaxed ordering is enough because it is only a
    // tally read by contentDraws.
    std::atomic<uint64_t> g_contentDraws {0};

    // Layers are never larger than this many pixels a side beyond their limit: a chain of filters
    // reaching further than that is cut there.
    constexpr int MAX_REACH = 2048;

    // Newest stamp anywhere below a node, with each descendant's own placement included, because
    // moving a child changes its ancestor's layer. Sets `masked` when any node visited has a mask.
    uint64_t stampBelow(const Node& n, bool& masked)
    {
        uint64_t s = std::max(n.contentStamp(), n.placementStamp());
        if (const auto& g = n.graphicsIfAny())
            s = std::max(s, g->stamp());
        if (n.mask())
            masked = true;
        for (const auto& c : n.children())
            s = std::max(s, stampBelow(*c, masked));
        return s;
    }

    // How far outside a pixel a filter chain reads its input from.
    int chainReach(const std::vector<FilterSpec>& chain)
    {
        // Adds up the largest margin of each filter, plus half the kernel side and one for a
        // convolution, plus the rounded-up distance for a shadow or bevel. Example: margins of 4
        // followed by a drop shadow with margins 3 and distance 5 gives 4 + 3 + 5 = 12. The total
        // is capped at MAX_REACH.
        int reach = 0;
        for (const auto& f : chain) {
            FilterMargins m = filterMargins(f);
            reach += std::max({m.left, m.top, m.right, m.bottom});
            if (f.kind == FilterSpec::CONVOLUTION)
                reach += std::min(std::max(f.matrixX, f.matrixY), MAX_KERNEL_SIDE) / 2 + 1;
            if (f.kind == FilterSpec::DROP_SHADOW || f.kind == FilterSpec::BEVEL)
                reach += int(std::ceil(std::min(std::abs(f.distance), MAX_DISTANCE)));
            if (reach > MAX_REACH)
                return MAX_REACH;
        }
        return reach;
    }

    // Smallest whole-pixel rectangle containing `r`. Example: {1.5, 2.2, 3, 1} gives left 1, top
    // 2, right 5, bottom 4, so {1, 2, 4, 2}. The clamp to ±2^29 keeps a width of up to 2^30 within
    // int.
    IRect roundOutRect(const Rect& r)
    {
        constexpr double LIMIT = 1 << 29;
        double l = std::clamp(std::floor(r.x), -LIMIT, LIMIT), t = std::clamp(std::floor(r.y), -LIMIT, LIMIT);
        double rr = std::clamp(std::ceil(r.right()), -LIMIT, LIMIT),
               b = std::clamp(std::ceil(r.bottom()), -LIMIT, LIMIT);
        return {int(l), int(t), int(rr - l), int(b - t)};
    }

    // A negative `by` shrinks the rectangle.
    IRect grown(const IRect& r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

    // Exact float comparison, so a transform rebuilt with different rounding counts as a change
    // and forces a redraw.
    bool sameCt(const ColorTransform& a, const ColorTransform& b)
    {
        return a.redMultiplier == b.redMultiplier && a.greenMultiplier == b.greenMultiplier
            && a.blueMultiplier == b.blueMultiplier && a.redOffset == b.redOffset && a.greenOffset == b.greenOffset
            && a.blueOffset == b.blueOffset && a.alphaOffset == b.alphaOffset;
    }

    // Records the bitmaps a layer's content paints, in layer pixels, and lends the outer observer's
    // colour-transformed copies.
    class Recorder : public PaintObserver {
    public:
        explicit Recorder(PaintObserver* outer)
            : m_outer(outer)
        {
        }
        struct Use {
            std::shared_ptr<Surface> surface;
            Matrix toLayer;
            Rect area;
            bool smooth;
            bool anyChange;
        };
        std::vector<Use> uses;

        // The context acquire draws with maps content to layer-image pixels, so `surfaceToDevice`
        // here is really surface-to-layer, and it is stored that way.
        void surfacePainted(const std::shared_ptr<Surface>& surface, const Matrix& surfaceToDevice,
            const Rect& deviceArea, bool smooth, bool anyChangeCoversArea) override
        {
            uses.push_back({surface, surfaceToDevice, deviceArea, smooth, anyChangeCoversArea});
        }
        cairo_surface_t* colorTransformed(const std::shared_ptr<Surface>& surface, const ColorTransform& ct) override
        {
            // Lends the outer observer's copies, which stay owned by it. With no outer observer it
            // returns null, and the graphics list makes a temporary copy instead.
            return m_outer ? m_outer->colorTransformed(surface, ct) : nullptr;
        }

    private:
        PaintObserver* m_outer;
    };

} // namespace

// One entry per node address. The weak pointer lets reusable reject an entry when its node has
// died and a new node now sits at the same address.
struct LayerCache::Entry {
    std::weak_ptr<const Node> node;
    const Node* key = nullptr;
    uint64_t stamp = 0;
    // fracX and fracY lie in [0, 1). Together with a to d they describe the transform up to a
    // whole-pixel shift.
    double a = 1, b = 0, c = 0, d = 1, fracX = 0, fracY = 0; // the matrix without its whole pixels
    ColorTransform ct;
    // Stored relative to the whole-pixel origin, so moving by whole pixels gives the same
    // rectangle and the entry can be reused.
    IRect contentRect; // device pixels drawn, relative to the whole-pixel translation
    IRect outRect; // the layer's pixels, same frame
    cairo_surface_t* pixels = nullptr;
    std::vector<Use> uses; // in layer pixels (the drawn content's frame)
    // Bitmap versions captured right after drawing; a freed bitmap or a new version makes the
    // entry stale.
    std::vector<std::pair<std::weak_ptr<Surface>, uint64_t>> versions; // of every bitmap shown
    bool filtered = false;
    int idleCalls = 0; // calls of dropUnused since it was last acquired

    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry()
    {
        if (pixels)
            cairo_surface_destroy(pixels);
    }
};

LayerCache::LayerCache() = default;
LayerCache::~LayerCache() = default;

uint64_t LayerCache::contentDraws() { return g_contentDraws.load(std::memory_order_relaxed); }

// The node's own placement is left out, because acquire tracks it through the matrix. When a mask
// is found anywhere in the subtree, the result is never below sceneGeneration().
uint64_t subtreeStamp(const Node& node)
{
    bool masked = false;
    uint64_t s = node.contentStamp();
    if (const auto& g = node.graphicsIfAny())
        s = std::max(s, g->stamp());
    if (node.mask())
        masked = true;
    for (const auto& c : node.children())
        s = std::max(s, stampBelow(*c, masked));
    return masked ? std::max(s, sceneGeneration()) : s;
}

bool LayerCache::reusable(const Entry& e, const Node& node, const Matrix& m, const ColorTransform& ct,
    const IRect& contentRect, uint64_t stamp)
{
    // Comparing lock().get() with &node catches both a destroyed node and a different node at a
    // reused address.
    if (e.stamp != stamp || e.node.lock().get() != &node)
        return false;
    // Adding whole pixels to a translation can change the last bits of its fraction; cairo turns
    // coordinates into 24.8 fixed point, far coarser than the tolerance.
    constexpr double SAME_FRACTION = 1e-7;
    // The linear part must match exactly, while the translation is compared only by its fraction.
    // Example: tx 10.25 and later 12.25 both have fraction 0.25, so the same pixels are reused two
    // pixels further right.
    if (e.a != m.a || e.b != m.b || e.c != m.c || e.d != m.d
        || std::abs(e.fracX - (m.tx - std::floor(m.tx))) > SAME_FRACTION
        || std::abs(e.fracY - (m.ty - std::floor(m.ty))) > SAME_FRACTION)
        return false;
    if (!sameCt(e.ct, ct))
        return false;
    // The rectangle is clipped against the limit, so content sliding further into or out of that
    // area causes a redraw.
    if (e.contentRect.x != contentRect.x || e.contentRect.y != contentRect.y || e.contentRect.width != contentRect.width
        || e.contentRect.height != contentRect.height)
        return false;
    for (const auto& [weak, version] : e.versions) {
        auto s = weak.lock();
        if (!s || s->version() != version)
            return false;
    }
    return true;
}

LayerCache::Layer LayerCache::acquire(const Node& node, const Matrix& contentToDevice, const ColorTransform& ct,
    const IRect& limit, PaintObserver* observer, const DrawContent& draw)
{
    // A non-finite matrix yields an empty Layer and leaves the entries untouched.
    const Matrix& m = contentToDevice;
    if (!(std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.tx)
            && std::isfinite(m.ty)))
        return {};
    // Clamped to ±1e9 so the origin fits in an int.
    const int originX = int(std::clamp(std::floor(m.tx), -1e9, 1e9)),
              originY = int(std::clamp(std::floor(m.ty), -1e9, 1e9));

    // What the content covers on the device: its bounds (strokes included, within any scroll
    // rectangle), two pixels wider for antialiasing, kept to what can reach the limit through
    // the filters. The limit is widened by its own size so that an object moving in from beside
    // the target keeps its layer (and large content stays bounded).
    Rect bounds = node.contentBounds(true);
    if (const auto& s = node.scrollRect())
        bounds = bounds.intersected(*s);
    IRect device = grown(roundOutRect(m.mapRect(bounds)), 2);
    // The limit tripled around its own centre. Example: {0, 0, 800, 600} becomes {-800, -600,
    // 2400, 1800}.
    IRect wide {limit.x - limit.width, limit.y - limit.height, 3 * limit.width, 3 * limit.height};
    device = device.intersected(grown(wide, chainReach(node.filters())));
    IRect contentRect {device.x - originX, device.y - originY, device.width, device.height};

    Entry* entry = nullptr;
    for (auto& e : m_entries)
        if (e->key == &node) {
            entry = e.get();
            break;
        }
    uint64_t stamp = subtreeStamp(node);
    if (!entry) {
        m_entries.push_back(std::make_unique<Entry>());
        entry = m_entries.back().get();
        entry->key = &node;
    }
    // Marks the entry as used, so the next dropUnused starts its idle count again.
    entry->idleCalls = 0;

    // On a mismatch every recorded field is replaced, and any old pixels and bitmap records are
    // dropped first.
    if (!reusable(*entry, node, m, ct, contentRect, stamp)) {
        if (entry->pixels) {
            cairo_surface_destroy(entry->pixels);
            entry->pixels = nullptr;
        }
        entry->uses.clear();
        entry->versions.clear();
        entry->node = node.weak_from_this();
        entry->stamp = stamp;
        entry->a = m.a;
        entry->b = m.b;
        entry->c = m.c;
        entry->d = m.d;
        entry->fracX = m.tx - std::floor(m.tx);
        entry->fracY = m.ty - std::floor(m.ty);
        entry->ct = ct;
        entry->contentRect = contentRect;
        entry->outRect = {};
        entry->filtered = !node.filters().empty();
        if (!contentRect.isEmpty()) {
            cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device.width, device.height);
            if (cairo_surface_status(drawn) == CAIRO_STATUS_SUCCESS) {
                cairo_t* cr = cairo_create(drawn);
                cairo_matrix_t cm;
                // Shifts the content-to-device matrix so that device pixel (device.x, device.y)
                // lands at the image's top-left corner.
                cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx - device.x, m.ty - device.y);
                cairo_set_matrix(cr, &cm);
                if (const auto& s = node.scrollRect()) {
                    cairo_rectangle(cr, s->x, s->y, s->width, s->height);
                    cairo_clip(cr);
                }
                Recorder recorder(observer);
                // Drawing through the recorder collects each bitmap's placement in layer pixels
                // while still forwarding colour-transform requests to `observer`.
                draw(cr, &recorder);
                cairo_destroy(cr);
                cairo_surface_flush(drawn);
                g_contentDraws.fetch_add(1, std::memory_order_relaxed);
                for (auto& u : recorder.uses) {
                    entry->versions.emplace_back(u.surface, u.surface->version());
                    entry->uses.push_back({std::move(u.surface), u.toLayer, u.area, u.smooth, u.anyChange});
                }
                // Without filters the drawn image is kept as it is, and its rectangle is the
                // content rectangle.
                if (!entry->filtered) {
                    entry->pixels = drawn;
                    entry->outRect = contentRect;
                } else {
                    // Copies the image row by row because cairo's stride can be larger than width
                    // × 4. The input is placed at contentRect, so the filter output rectangle is
                    // in the same frame.
                    PixelLayer in(contentRect.x, contentRect.y, device.width, device.height);
                    const auto* data = cairo_image_surface_get_data(drawn);
                    int stride = cairo_image_surface_get_stride(drawn);
                    for (int y = 0; y < device.height; ++y)
                        std::memcpy(&in.pixels[size_t(y) * size_t(device.width)], data + size_t(y) * size_t(stride),
                            size_t(device.width) * 4);
                    cairo_surface_destroy(drawn);
                    PixelLayer out = applyFilters(std::move(in), node.filters());
                    countFilterChainRun();
                    if (out.width > 0 && out.height > 0) {
                        cairo_surface_t* result
                            = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height);
                        if (cairo_surface_status(result) == CAIRO_STATUS_SUCCESS) {
                            // Flushes before writing into the image memory directly and marks it
                            // dirty afterwards, which cairo requires around direct pixel access.
                            cairo_surface_flush(result);
                            auto* dst = cairo_image_surface_get_data(result);
                            int dstStride = cairo_image_surface_get_stride(result);
                            for (int y = 0; y < out.height; ++y)
                                std::memcpy(dst + size_t(y) * size_t(dstStride),
                                    &out.pixels[size_t(y) * size_t(out.width)], size_t(out.width) * 4);
                            cairo_surface_mark_dirty(result);
                            entry->pixels = result;
                            entry->outRect = out.rect();
                        } else {
                            cairo_surface_destroy(result);
                        }
                    }
                }
            } else {
                cairo_surface_destroy(drawn);
            }
        }
    }

    // The bitmaps the layer shows, where they show now.
    if (observer) {
        // Device position of layer pixel (0, 0), used to move each recorded bitmap placement from
        // the layer frame to the device.
        const double dx = originX + entry->contentRect.x, dy = originY + entry->contentRect.y;
        const Rect whole {double(originX + entry->outRect.x), double(originY + entry->outRect.y),
            double(entry->outRect.width), double(entry->outRect.height)};
        for (const auto& u : entry->uses) {
            Matrix toDevice = u.toLayer.concatenated(Matrix {1, 0, 0, 1, dx, dy});
            // Filters spread pixels, so a change anywhere in a filtered layer's bitmap may affect
            // the whole output.
            if (entry->filtered)
                observer->surfacePainted(u.surface, toDevice, whole, u.smooth, true);
            else
                observer->surfacePainted(u.surface, toDevice,
                    Rect {u.area.x + dx, u.area.y + dy, u.area.width, u.area.height}, u.smooth, u.anyChange);
        }
    }
    // Empty when nothing could be drawn, the surface could not be created, or the filter output
    // was empty.
    if (!entry->pixels)
        return {};
    return {entry->pixels, originX + entry->outRect.x, originY + entry->outRect.y};
}

void LayerCache::dropUnused()
{
    // A layer inside another layer that is reused is not acquired while the outer one stands;
    // it is kept a while so that the outer one can be made again from it.
    constexpr int KEEP_IDLE = 60;
    // Every call raises each entry's idle count. An entry is removed once it goes more than
    // KEEP_IDLE calls without being acquired, or as soon as its node has been destroyed.
    std::erase_if(
        m_entries, [](const std::unique_ptr<Entry>& e) { return ++e->idleCalls > KEEP_IDLE || e->node.expired(); });
}

} // namespace velum::platform
