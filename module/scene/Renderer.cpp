#include "module/scene/Renderer.h"

#include "module/scene/Blit.h"
#include "module/scene/FocusRect.h"
#include "module/scene/LayerCache.h"
#include "module/scene/Node.h"
#include "module/surface/PixelBlend.h"
#include "module/scene/Scale9.h"
#include "module/surface/Surface.h"

#include <algorithm>
#include <cmath>

namespace velum::platform {

namespace {

cairo_matrix_t toCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return c;
}

void setRgb(cairo_t* cr, uint32_t rgb)
{
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The operator a node composites with; OVER for modes drawn normally. ALPHA and ERASE only
// cut into a LAYER parent: on the opaque stage they would punch holes to nothing.
cairo_operator_t operatorFor(BlendMode mode, bool insideLayer)
{
    if ((mode == BlendMode::ALPHA || mode == BlendMode::ERASE) && !insideLayer)
        return CAIRO_OPERATOR_OVER;
    return cairoOperator(mode);
}

// Takes `pixels`, painted with alpha `a`, away from what the current target holds under them:
// max(0, backdrop - layer) per premultiplied channel (cairo has no such operator). The layer is
// drawn under the current clip, so it is transparent, and takes nothing, outside it.
void paintSubtracted(cairo_t* cr, cairo_pattern_t* pixels, double a)
{
    cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
    cairo_set_source(cr, pixels);
    cairo_paint_with_alpha(cr, a);
    cairo_pattern_t* layer = cairo_pop_group(cr);
    cairo_surface_t* layerSurface = nullptr;
    bool done = cairo_pattern_get_surface(layer, &layerSurface) == CAIRO_STATUS_SUCCESS
        && subtractSurface(cairo_get_group_target(cr), layerSurface);
    if (!done) {
        // Not an image target: the nearest cairo operator, equal wherever the backdrop is the
        // brighter.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source(cr, layer);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_pattern_destroy(layer);
}

// How a node's colour transform, on top of what its ancestors left to apply, reaches its pixels.
struct Styling {
    ColorTransform paint; // applied to every colour and alpha the node and its children paint
    double opacity;       // applied to the node as a whole
};

// Alpha becomes A x multiplier + offset at every level, a parent's transform applying to what
// its child's made. Without an alpha offset in play, the multiplier is the node's opacity, so a
// group with overlapping children is composited once. With one, the multiplier must come before
// the offset and the children's paints take both. `inherited` carries the ancestors' transform
// (its alpha multiplier is 1 unless an offset was in play above), `alpha` the opacity of
// ancestors that were not grouped. Without `ownAlpha` the node's alpha multiplier is left out.
Styling styling(const Node& n, const ColorTransform& inherited, double alpha, bool ownAlpha)
{
    ColorTransform own = n.colorTransform();
    if (!ownAlpha)
        own.alphaMultiplier = 1;
    ColorTransform full = own.concatenated(inherited);
    if (full.alphaOffset != 0)
        return {full, alpha};
    double opacity = alpha * full.alphaMultiplier;
    full.alphaMultiplier = 1;
    return {full, opacity};
}

// One traversal of a tree into a cairo context.
struct DrawPass {
    cairo_t* cr;
    PaintObserver* observer;
    LayerCache* layers;  // where layers are kept between frames; null to make them afresh
    IRect limit;         // the target's device pixels: layers keep nothing that cannot show there
    // Where plain bitmaps may be composited straight into the target (blit), or null. Only while
    // `direct`: cr draws into that target under its frame clip, not into a group or a clip of a
    // node's own (scroll rectangles, masks, layers turn it off for what they hold).
    BlitTarget* blits = nullptr;
    bool direct = false;
    int directBitmaps = 0; // placed by blit()
    // The node whose opaque background is the frame's background: painted over the whole target
    // before the pass, so not painted again (same colour, over itself).
    const Node* backgroundNode = nullptr;

    // Turns direct drawing off while it lives.
    struct Indirect {
        DrawPass& pass;
        bool saved;
        explicit Indirect(DrawPass& p)
            : pass(p)
            , saved(p.direct)
        {
            p.direct = false;
        }
        ~Indirect() { pass.direct = saved; }
        Indirect(const Indirect&) = delete;
        Indirect& operator=(const Indirect&) = delete;
    };

    // Draws a node that is one unscaled bitmap landing on whole device pixels (a Bitmap at most
    // positions) straight into the target, as the general path would draw it: its graphics list
    // snaps the node to whole pixels, and the bitmap's pixels are composited OVER there with the
    // node's opacity. False, having drawn nothing, for anything else.
    bool blit(const Node& n, const Styling& st)
    {
        if (!direct || !blits || n.numChildren() != 0 || n.hasOpaqueBackground() || n.scrollRect() || n.mask()
            || n.scale9Grid())
            return false;
        BlendMode mode = n.blendMode();
        if (operatorFor(mode, false) != CAIRO_OPERATOR_OVER || mode == BlendMode::LAYER || mode == BlendMode::SUBTRACT)
            return false;
        const auto& g = n.graphicsIfAny();
        std::optional<GraphicsList::BitmapRect> bitmap = g ? g->bitmapRect() : std::nullopt;
        if (!bitmap)
            return false;

        // The node's matrix on the current one, as cairo_transform makes it, then snapped as
        // GraphicsList::draw snaps it.
        cairo_matrix_t ctm, own = toCairo(n.matrix()), m;
        cairo_get_matrix(cr, &ctm);
        cairo_matrix_multiply(&m, &own, &ctm);
        int snapping = n.pixelSnapping();
        bool plain = std::abs(m.xx - 1) < 1e-3 && std::abs(m.yy - 1) < 1e-3 && m.xy == 0 && m.yx == 0;
        if (snapping != SNAP_NEVER && (snapping == SNAP_ALWAYS || plain)) {
            m.x0 = std::round(m.x0);
            m.y0 = std::round(m.y0);
            if (plain) {
                m.xx = 1;
                m.yy = 1;
            }
        }
        constexpr double LIMIT = 1 << 29;
        if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0)
            || !(std::abs(m.x0) < LIMIT && std::abs(m.y0) < LIMIT))
            return false;

        const Paint& paint = *bitmap->paint;
        cairo_surface_t* pixels = nullptr;
        if (colorTransformChangesPixels(st.paint))
            pixels = observer ? observer->colorTransformed(paint.surface, st.paint) : nullptr;
        else
            pixels = paint.surface->cairoSourceSurface();
        pixman_image_t* source = pixmanImageOf(pixels);
        if (!source)
            return false;

        ++directBitmaps;
        const int ox = int(m.x0), oy = int(m.y0);
        const IRect& r = bitmap->rect;
        IRect placed{ox + r.x, oy + r.y, r.width, r.height};
        IRect shown = placed.intersected(blits->clipBox());
        if (observer && !shown.isEmpty())
            observer->surfacePainted(paint.surface, Matrix{1, 0, 0, 1, double(ox), double(oy)},
                                     Rect{double(shown.x), double(shown.y), double(shown.width), double(shown.height)},
                                     paint.smooth, false);
        if (!shown.isEmpty()) {
            IRect opaque;
            if (st.opacity >= 1) {
                IRect o = opaqueRectOf(pixels, paint.surface->version()).intersected(r);
                opaque = {o.x + ox, o.y + oy, o.width, o.height};
            }
            blits->over(source, r, placed.x, placed.y, st.opacity, opaque);
        }
        return true;
    }

    // Draws a node under the current matrix (its parent's content space). `alpha` and `ct` come
    // from the ancestors (Styling); `shapeOnly` draws a mask's shapes fully opaque.
    void node(const Node& n, double alpha, const ColorTransform& ct, bool insideLayer, bool shapeOnly, bool maskRoot)
    {
        if (!maskRoot && (!n.visible() || n.isUsedAsMask()))
            return;
        Styling st = shapeOnly ? Styling{ColorTransform{}, 1.0} : styling(n, ct, alpha, true);
        if (!(st.opacity > 0))
            return;
        if (!shapeOnly && !n.drawsAsLayer() && blit(n, st))
            return;
        // cairo draws from here on: the blits queued so far go first.
        if (blits && blits->pending())
            blits->flush();
        cairo_save(cr);
        cairo_matrix_t m = toCairo(n.matrix());
        cairo_transform(cr, &m);
        if (!shapeOnly && n.drawsAsLayer()) {
            Indirect layer(*this);
            layered(n, st.opacity, st.paint, insideLayer);
            cairo_restore(cr);
            return;
        }
        std::optional<Indirect> clipped;
        if (const auto& s = n.scrollRect()) {
            clipped.emplace(*this);
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, 0, s->width, s->height);
            cairo_clip(cr);
            cairo_translate(cr, -s->x, -s->y);
        }
        content(n, st.opacity, st.paint, insideLayer, shapeOnly, true);
        cairo_restore(cr);
    }

    static int itemCount(const Node& n)
    {
        const auto& g = n.graphicsIfAny();
        return (g ? g->itemCount() : 0) + n.numChildren() + (n.hasOpaqueBackground() ? 1 : 0);
    }

    // Draws what a node holds, in its content space, compositing it with opacity `a`, the node's
    // blend mode and mask; `ct` is what its paints take (Styling).
    void content(const Node& n, double a, const ColorTransform& ct, bool insideLayer, bool shapeOnly, bool useMask)
    {
        BlendMode mode = shapeOnly ? BlendMode::NORMAL : n.blendMode();
        std::shared_ptr<Node> mask = shapeOnly || !useMask ? nullptr : n.mask();
        cairo_operator_t op = operatorFor(mode, insideLayer);
        int items = itemCount(n);
        if (items == 0)
            return;
        bool group = mask || op != CAIRO_OPERATOR_OVER || mode == BlendMode::LAYER || mode == BlendMode::SUBTRACT
            || (a < 1 && items > 1);
        double inner = group ? 1.0 : a;
        if (!group) {
            drawItems(n, inner, ct, mode, shapeOnly);
            return;
        }
        cairo_push_group(cr);
        {
            Indirect grouped(*this);
            drawItems(n, inner, ct, mode, shapeOnly);
        }
        cairo_pattern_t* pixels = cairo_pop_group(cr);
        cairo_pattern_t* maskPixels = mask ? maskGroup(*mask, n) : nullptr;
        if (maskPixels) {
            // The content as seen through the mask, as one pattern.
            cairo_push_group(cr);
            cairo_set_source(cr, pixels);
            cairo_mask(cr, maskPixels);
            cairo_pattern_destroy(pixels);
            cairo_pattern_destroy(maskPixels);
            pixels = cairo_pop_group(cr);
        }
        if (mode == BlendMode::SUBTRACT) {
            paintSubtracted(cr, pixels, a);
            cairo_pattern_destroy(pixels);
            return;
        }
        cairo_save(cr);
        cairo_set_operator(cr, op);
        if (mode == BlendMode::INVERT) {
            cairo_set_source_rgba(cr, 1, 1, 1, a);
            cairo_mask(cr, pixels);
        } else {
            cairo_set_source(cr, pixels);
            cairo_paint_with_alpha(cr, a);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(pixels);
    }

    // The node's background, graphics and children, painted with `inner` opacity.
    void drawItems(const Node& n, double inner, const ColorTransform& ct, BlendMode mode, bool shapeOnly)
    {
        const auto& g = n.graphicsIfAny();
        bool backgroundPainted = &n == backgroundNode && inner >= 1 && !shapeOnly && !colorTransformChangesPixels(ct);
        if (n.hasOpaqueBackground() && !backgroundPainted) {
            std::optional<Rect> area;
            if (const auto& s = n.scrollRect())
                area = *s;
            else if (Rect b = n.contentBounds(true); !b.isEmpty())
                area = b;
            if (area) {
                cairo_new_path(cr);
                cairo_rectangle(cr, area->x, area->y, area->width, area->height);
                if (shapeOnly) {
                    cairo_set_source_rgb(cr, 0, 0, 0);
                } else {
                    uint32_t rgb = uint32_t(n.bg()) & 0xFFFFFF;
                    auto ch = [](uint32_t v, double mul, double off) { return ColorTransform::channel(int(v & 0xFF), mul, off) / 255.0; };
                    double aa = ColorTransform::channel(255, ct.alphaMultiplier, ct.alphaOffset) / 255.0;
                    cairo_set_source_rgba(cr, ch(rgb >> 16, ct.redMultiplier, ct.redOffset),
                                          ch(rgb >> 8, ct.greenMultiplier, ct.greenOffset),
                                          ch(rgb, ct.blueMultiplier, ct.blueOffset), aa * inner);
                }
                cairo_fill(cr);
            }
        }
        if (g) {
            PaintContext ctx;
            ctx.alpha = inner;
            ctx.colorTransform = ct;
            ctx.pixelSnapping = n.pixelSnapping();
            ctx.shapeOnly = shapeOnly;
            ctx.observer = observer;
            std::optional<Scale9Warp> warp;
            if (const auto& grid = n.scale9Grid())
                warp = Scale9Warp::forMatrix(g->bounds(true), *grid, n.matrix());
            if (warp)
                warp->draw(cr, *g, ctx);
            else
                g->draw(cr, ctx);
        }
        for (const auto& c : n.children())
            node(*c, inner, ct, mode == BlendMode::LAYER, shapeOnly, false);
    }

    // A node drawn through its layer (cached, filtered); the current user space is its local space.
    void layered(const Node& n, double a, const ColorTransform& ct, bool insideLayer)
    {
        if (itemCount(n) == 0)
            return;
        cairo_matrix_t cm;
        cairo_get_matrix(cr, &cm);
        Matrix toDevice{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
        if (const auto& s = n.scrollRect())
            toDevice = Matrix{1, 0, 0, 1, -s->x, -s->y}.concatenated(toDevice);
        LayerCache oneOff;
        LayerCache& cache = layers ? *layers : oneOff;
        LayerCache::Layer layer = cache.acquire(n, toDevice, ct, limit, observer, [&](cairo_t* target, PaintObserver* recorder) {
            cairo_surface_t* t = cairo_get_target(target);
            DrawPass inner{target, recorder, &cache,
                           {0, 0, cairo_image_surface_get_width(t), cairo_image_surface_get_height(t)}};
            std::shared_ptr<Node> mask = n.mask();
            if (mask)
                cairo_push_group(target);
            inner.drawItems(n, 1.0, ct, n.blendMode(), false);
            if (mask) {
                cairo_pattern_t* pixels = cairo_pop_group(target);
                cairo_pattern_t* maskPixels = inner.maskGroup(*mask, n);
                cairo_set_source(target, pixels);
                cairo_mask(target, maskPixels);
                cairo_pattern_destroy(pixels);
                cairo_pattern_destroy(maskPixels);
            }
        });
        if (!layer.pixels)
            return;
        BlendMode mode = n.blendMode();
        if (mode == BlendMode::SUBTRACT) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_pattern_t* pixels = cairo_pattern_create_for_surface(layer.pixels);
            cairo_matrix_t at;
            cairo_matrix_init_translate(&at, -layer.x, -layer.y);
            cairo_pattern_set_matrix(pixels, &at);
            paintSubtracted(cr, pixels, a);
            cairo_pattern_destroy(pixels);
            cairo_restore(cr);
            return;
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, operatorFor(mode, insideLayer));
        if (mode == BlendMode::INVERT) {
            cairo_set_source_rgba(cr, 1, 1, 1, a);
            cairo_mask_surface(cr, layer.pixels, layer.x, layer.y);
        } else {
            cairo_set_source_surface(cr, layer.pixels, layer.x, layer.y);
            if (a < 1)
                cairo_paint_with_alpha(cr, a);
            else
                cairo_paint(cr);
        }
        cairo_restore(cr);
    }

    // The pixels a mask draws, placed where it sits in its own tree relative to the masked node
    // `n`, whose content space is the current user space.
    cairo_pattern_t* maskGroup(const Node& mask, const Node& n)
    {
        Indirect grouped(*this);
        Matrix maskParent = mask.parent() ? mask.parent()->contentToGlobal() : Matrix{};
        cairo_matrix_t rel = toCairo(maskParent.concatenated(n.contentToGlobal().inverted()));
        cairo_push_group(cr);
        cairo_transform(cr, &rel);
        node(mask, 1.0, ColorTransform{}, false, true, true);
        return cairo_pop_group(cr);
    }
};

void paintBackground(cairo_t* cr, uint32_t rgb)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setRgb(cr, rgb);
    cairo_paint(cr);
    cairo_restore(cr);
}

IRect roundOut(const Rect& r)
{
    double l = std::floor(r.x), t = std::floor(r.y), rr = std::ceil(r.right()), b = std::ceil(r.bottom());
    constexpr double LIMIT = 1 << 30;
    l = std::clamp(l, -LIMIT, LIMIT);
    t = std::clamp(t, -LIMIT, LIMIT);
    rr = std::clamp(rr, -LIMIT, LIMIT);
    b = std::clamp(b, -LIMIT, LIMIT);
    return {int(l), int(t), int(rr - l), int(b - t)};
}

bool touches(const IRect& a, const IRect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Unites rectangles that overlap or touch, and everything when there are many.
void merge(std::vector<IRect>& rects)
{
    constexpr size_t MAX_RECTS = 16;
    bool mergedAny = true;
    while (mergedAny) {
        mergedAny = false;
        for (size_t i = 0; i < rects.size() && !mergedAny; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (touches(rects[i], rects[j])) {
                    rects[i] = rects[i].united(rects[j]);
                    rects.erase(rects.begin() + long(j));
                    mergedAny = true;
                    break;
                }
    }
    if (rects.size() > MAX_RECTS) {
        IRect all = rects[0];
        for (const auto& r : rects)
            all = all.united(r);
        rects.assign(1, all);
    }
}

} // namespace

Matrix stageViewMatrix(int scaleMode, int align, double stageW, double stageH, double windowW, double windowH)
{
    // Where the free space goes on each axis: 0 before (left/top), 0.5 shared, 1 after.
    double hx = 0.5, vy = 0.5;
    switch (align) {
    case 0: hx = 1; vy = 0; break; // top right
    case 1: hx = 0; vy = 0; break; // top left
    case 2: vy = 0; break;         // top
    case 3: hx = 1; break;         // right
    case 4: hx = 0; break;         // left
    case 5: hx = 1; vy = 1; break; // bottom right
    case 6: hx = 0; vy = 1; break; // bottom left
    case 7: vy = 1; break;         // bottom
    default: break;
    }
    if (!(stageW > 0 && stageH > 0))
        return {};
    double sx = 1, sy = 1;
    switch (scaleMode) {
    case 0: // show all
        sx = sy = std::min(windowW / stageW, windowH / stageH);
        break;
    case 2: // no border
        sx = sy = std::max(windowW / stageW, windowH / stageH);
        break;
    case 3: // exact fit
        sx = windowW / stageW;
        sy = windowH / stageH;
        break;
    default: // no scale
        break;
    }
    return {sx, 0, 0, sy, (windowW - stageW * sx) * hx, (windowH - stageH * sy) * vy};
}

bool Renderer::TargetKey::operator==(const TargetKey& o) const
{
    return surface == o.surface && data == o.data && width == o.width && height == o.height && stride == o.stride
        && matrix.xx == o.matrix.xx && matrix.yx == o.matrix.yx && matrix.xy == o.matrix.xy && matrix.yy == o.matrix.yy
        && matrix.x0 == o.matrix.x0 && matrix.y0 == o.matrix.y0;
}

Renderer::Renderer()
    : m_layers(std::make_unique<LayerCache>())
    , m_blitQueue(std::make_unique<BlitQueue>())
{
}

Renderer::~Renderer()
{
    for (auto& c : m_copies)
        cairo_surface_destroy(c.pixels);
}

Renderer::TargetKey Renderer::keyOf(cairo_t* target)
{
    TargetKey k;
    k.surface = cairo_get_target(target);
    if (cairo_surface_get_type(k.surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        k.data = cairo_image_surface_get_data(k.surface);
        k.width = cairo_image_surface_get_width(k.surface);
        k.height = cairo_image_surface_get_height(k.surface);
        k.stride = cairo_image_surface_get_stride(k.surface);
    }
    cairo_get_matrix(target, &k.matrix);
    return k;
}

IRect Renderer::deviceRect(cairo_t* target)
{
    cairo_surface_t* s = cairo_get_target(target);
    if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        return {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    cairo_save(target);
    cairo_identity_matrix(target);
    cairo_reset_clip(target);
    double x1, y1, x2, y2;
    cairo_clip_extents(target, &x1, &y1, &x2, &y2);
    cairo_restore(target);
    return roundOut({x1, y1, x2 - x1, y2 - y1});
}

void Renderer::surfacePainted(const std::shared_ptr<Surface>& surface, const Matrix& surfaceToDevice,
                              const Rect& deviceArea, bool smooth, bool anyChangeCoversArea)
{
    if (m_recording)
        m_uses.push_back({surface, surfaceToDevice, deviceArea, smooth, anyChangeCoversArea});
}

cairo_surface_t* Renderer::colorTransformed(const std::shared_ptr<Surface>& surface, const ColorTransform& ct)
{
    auto same = [](const ColorTransform& a, const ColorTransform& b) {
        return a.redMultiplier == b.redMultiplier && a.greenMultiplier == b.greenMultiplier
            && a.blueMultiplier == b.blueMultiplier && a.redOffset == b.redOffset && a.greenOffset == b.greenOffset
            && a.blueOffset == b.blueOffset && a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset;
    };
    for (auto& c : m_copies) {
        if (c.key != surface.get() || c.surface.lock() != surface || !same(c.ct, ct))
            continue;
        if (c.version != surface->version()) {
            cairo_surface_destroy(c.pixels);
            c.pixels = colorTransformedCopy(surface->cairoSourceSurface(), ct);
            c.version = surface->version();
        }
        c.used = true;
        return c.pixels;
    }
    cairo_surface_t* src = surface->cairoSourceSurface();
    if (!src)
        return nullptr;
    m_copies.push_back({surface, surface.get(), surface->version(), ct, colorTransformedCopy(src, ct), true});
    return m_copies.back().pixels;
}

void Renderer::setAntialias(cairo_antialias_t antialias)
{
    if (antialias != m_antialias)
        m_valid = false;
    m_antialias = antialias;
}

void Renderer::setFocusRect(std::optional<Rect> stageRect)
{
    auto same = [](const std::optional<Rect>& a, const std::optional<Rect>& b) {
        return a.has_value() == b.has_value()
            && (!a || (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height));
    };
    if (!same(stageRect, m_focusRect))
        m_valid = false;
    m_focusRect = stageRect;
}

void Renderer::drawFrame(Node& root, cairo_t* target, uint32_t backgroundRgb)
{
    paintBackground(target, backgroundRgb);
    cairo_set_antialias(target, m_antialias);
    DrawPass pass{target, this, m_layers.get(), deviceRect(target)};
    if (root.hasOpaqueBackground() && (uint32_t(root.bg()) & 0xFFFFFF) == (backgroundRgb & 0xFFFFFF))
        pass.backgroundNode = &root;
    std::optional<BlitTarget> blits;
    if (m_directBlits) {
        blits.emplace(target, *m_blitQueue);
        if (blits->usable()) {
            pass.blits = &*blits;
            pass.direct = true;
        }
    }
    pass.node(root, 1.0, ColorTransform{}, false, false, false);
    int hidden = 0;
    if (blits) {
        blits->flush();
        hidden = blits->hiddenCount();
    }
    blits.reset();
    m_directBitmaps = pass.directBitmaps;
    m_hiddenBitmaps = hidden;
    if (m_focusRect)
        drawFocusRect(target, *m_focusRect);
}

std::vector<IRect> Renderer::changedRegions(const IRect& targetRect)
{
    // One takeDirtyRect per surface, however many times it is shown.
    std::vector<std::pair<const Surface*, IRect>> dirty;
    std::vector<IRect> out;
    for (const auto& use : m_uses) {
        auto it = std::find_if(dirty.begin(), dirty.end(), [&](const auto& d) { return d.first == use.surface.get(); });
        if (it == dirty.end()) {
            dirty.emplace_back(use.surface.get(), use.surface->takeDirtyRect());
            it = dirty.end() - 1;
        }
        const IRect& d = it->second;
        if (d.isEmpty())
            continue;
        Rect area = use.area;
        if (!use.anyChange) {
            // A filtered pixel spreads into its neighbours on both sides of the mapping.
            double grow = use.smooth ? 1 : 0;
            Rect s{d.x - grow, d.y - grow, d.width + 2 * grow, d.height + 2 * grow};
            Rect mapped = use.toDevice.mapRect(s);
            mapped = {mapped.x - grow, mapped.y - grow, mapped.width + 2 * grow, mapped.height + 2 * grow};
            area = mapped.intersected(use.area);
        }
        IRect r = roundOut(area).intersected(targetRect);
        if (!r.isEmpty())
            out.push_back(r);
    }
    merge(out);
    // Changes over most of the frame: one full redraw costs less than drawing under a clip of
    // many pieces, and presents no less.
    long long changed = 0;
    for (const auto& r : out)
        changed += (long long)r.width * r.height;
    if (changed * 4 >= (long long)targetRect.width * targetRect.height * 3)
        out.assign(1, targetRect);
    return out;
}

void Renderer::render(Node& root, cairo_t* target, uint32_t backgroundRgb, std::vector<IRect>* damageOut)
{
    if (damageOut)
        damageOut->clear();
    TargetKey key = keyOf(target);
    uint64_t generation = sceneGeneration();
    IRect targetRect = deviceRect(target);

    if (m_valid && generation == m_generation && key == m_target && backgroundRgb == m_background) {
        std::vector<IRect> regions = changedRegions(targetRect);
        if (regions.empty())
            return;
        cairo_save(target);
        cairo_identity_matrix(target);
        cairo_new_path(target);
        for (const auto& r : regions)
            cairo_rectangle(target, r.x, r.y, r.width, r.height);
        cairo_clip(target);
        cairo_set_matrix(target, &key.matrix);
        drawFrame(root, target, backgroundRgb);
        cairo_restore(target);
        if (damageOut)
            *damageOut = std::move(regions);
        return;
    }

    m_uses.clear();
    for (auto& c : m_copies)
        c.used = false;
    m_recording = true;
    cairo_save(target);
    drawFrame(root, target, backgroundRgb);
    cairo_restore(target);
    m_recording = false;
    m_layers->dropUnused();
    // What is on screen now is current: forget the changes made before this frame.
    for (const auto& use : m_uses)
        (void)use.surface->takeDirtyRect();
    std::erase_if(m_copies, [](const TransformedCopy& c) {
        if (!c.used)
            cairo_surface_destroy(c.pixels);
        return !c.used;
    });

    m_valid = true;
    m_generation = generation;
    m_target = key;
    m_background = backgroundRgb;
    if (damageOut && !targetRect.isEmpty())
        damageOut->push_back(targetRect);
}

void Renderer::drawContent(const Node& node, cairo_t* cr, const Matrix& matrix, const ColorTransform& ct, BlendMode blendMode)
{
    cairo_save(cr);
    cairo_matrix_t m = toCairo(matrix);
    cairo_transform(cr, &m);
    DrawPass pass{cr, nullptr, nullptr, deviceRect(cr)};
    // The node's own alpha is left out; the transform given, alpha included, applies.
    Styling st = styling(node, ct, 1.0, false);
    if (blendMode != BlendMode::NORMAL && blendMode != BlendMode::LAYER) {
        cairo_push_group(cr);
        pass.content(node, st.opacity, st.paint, false, false, false);
        cairo_pop_group_to_source(cr);
        if (blendMode == BlendMode::SUBTRACT) {
            paintSubtracted(cr, cairo_get_source(cr), 1.0);
        } else if (blendMode == BlendMode::INVERT) {
            cairo_pattern_t* pixels = cairo_get_source(cr);
            cairo_pattern_reference(pixels);
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_mask(cr, pixels);
            cairo_pattern_destroy(pixels);
        } else {
            cairo_set_operator(cr, operatorFor(blendMode, true));
            cairo_paint(cr);
        }
    } else {
        pass.content(node, st.opacity, st.paint, false, false, false);
    }
    cairo_restore(cr);
}

} // namespace velum::platform
