#include "module/scene/Node.h"

#include "module/scene/GraphicsList.h"
#include "module/scene/Scale9.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace velum::platform {

namespace {

std::atomic<uint64_t> g_generation{1};
std::atomic<int> g_nextId{1};

// Masks can mask each other; geometric queries through masks stop at this depth.
constexpr int MAX_MASK_DEPTH = 16;
thread_local int t_maskDepth = 0;

struct MaskDepth {
    MaskDepth() { ++t_maskDepth; }
    ~MaskDepth() { --t_maskDepth; }
    MaskDepth(const MaskDepth&) = delete;
    MaskDepth& operator=(const MaskDepth&) = delete;
};

double normalizeDegrees(double deg)
{
    if (!std::isfinite(deg))
        return deg;
    double r = std::fmod(deg, 360.0);
    if (r > 180)
        r -= 360;
    else if (r <= -180)
        r += 360;
    return r;
}

// Cosine and sine of an angle in degrees, exact at multiples of 90 so that quarter turns map
// pixels onto pixels.
void cosSinDegrees(double deg, double& c, double& s)
{
    if (std::fmod(deg, 90.0) == 0) {
        int q = int(std::fmod(deg / 90.0, 4.0));
        if (q < 0)
            q += 4;
        static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        c = cs[q][0];
        s = cs[q][1];
        return;
    }
    double r = deg * std::numbers::pi / 180.0;
    c = std::cos(r);
    s = std::sin(r);
}

// A node squashed flat covers no area and cannot be hit.
bool flat(const Matrix& m) { return !(m.a * m.d - m.b * m.c != 0); }

bool contains(const Rect& r, Point p) { return p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom(); }

bool near(const Matrix& m, const Matrix& n)
{
    auto close = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); };
    return close(m.a, n.a) && close(m.b, n.b) && close(m.c, n.c) && close(m.d, n.d) && close(m.tx, n.tx)
        && close(m.ty, n.ty);
}

// Bounds of what a node covers, united through corners so that lines of zero height still count.
struct Box {
    bool any = false;
    double l = 0, t = 0, r = 0, b = 0;

    void add(const Rect& q)
    {
        if (!any) {
            l = q.x;
            t = q.y;
            r = q.right();
            b = q.bottom();
            any = true;
            return;
        }
        l = std::min(l, q.x);
        t = std::min(t, q.y);
        r = std::max(r, q.right());
        b = std::max(b, q.bottom());
    }
    [[nodiscard]] Rect rect() const { return {l, t, r - l, b - t}; }
};

// What a node covers in its content space, or nothing.
std::optional<Rect> contentBox(const Node& n, bool strokes);

// What a node covers in its local space (its scroll rectangle when it has one).
std::optional<Rect> localBox(const Node& n, bool strokes)
{
    if (const auto& s = n.scrollRect())
        return Rect{0, 0, s->width, s->height};
    return contentBox(n, strokes);
}

std::optional<Rect> contentBox(const Node& n, bool strokes)
{
    Box box;
    if (const auto& g = n.graphicsIfAny(); g && !g->isEmpty())
        box.add(g->bounds(strokes));
    for (const auto& c : n.children())
        if (auto b = localBox(*c, strokes))
            box.add(c->matrix().mapRect(*b));
    if (!box.any)
        return std::nullopt;
    return box.rect();
}

} // namespace

uint64_t sceneGeneration() { return g_generation.load(std::memory_order_relaxed); }

uint64_t markSceneChanged() { return g_generation.fetch_add(1, std::memory_order_relaxed) + 1; }

std::shared_ptr<Node> Node::create(bool isContainer) { return std::shared_ptr<Node>(new Node(isContainer)); }

Node::Node(bool isContainer)
    : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed))
    , m_isContainer(isContainer)
{
}

Node::~Node()
{
    for (auto& c : m_children)
        c->m_parent = nullptr;
    if (auto m = m_mask.lock()) {
        --m->m_maskUsers;
        m->changed();
    }
    if (!m_children.empty() || (m_graphics && !m_graphics->isEmpty()))
        changed();
}

// Setters mark the scene changed only when what is drawn can change; the name, mouse settings
// and the stored-only properties do not need a redraw.

void Node::setName(std::string name) { m_name = std::move(name); }

void Node::setX(double v)
{
    if (v == m_x)
        return;
    m_x = v;
    m_matrix.tx = v;
    placementChanged();
}

void Node::setY(double v)
{
    if (v == m_y)
        return;
    m_y = v;
    m_matrix.ty = v;
    placementChanged();
}

void Node::setScaleX(double v)
{
    if (v == m_scaleX)
        return;
    m_scaleX = v;
    rebuildMatrix();
}

void Node::setScaleY(double v)
{
    if (v == m_scaleY)
        return;
    m_scaleY = v;
    rebuildMatrix();
}

void Node::setRotation(double degrees)
{
    double r = normalizeDegrees(degrees);
    if (r == m_rotation)
        return;
    m_rotation = r;
    rebuildMatrix();
}

void Node::rebuildMatrix()
{
    double c, s;
    cosSinDegrees(m_rotation, c, s);
    m_matrix = {m_scaleX * c, m_scaleX * s, -m_scaleY * s, m_scaleY * c, m_x, m_y};
    placementChanged();
}

void Node::setMatrix(const Matrix& m)
{
    m_matrix = m;
    m_x = m.tx;
    m_y = m.ty;
    // Keep the properties when they already make this matrix, so that setting back a matrix read
    // earlier keeps a flip on the axis the user put it on.
    double c, s;
    cosSinDegrees(m_rotation, c, s);
    Matrix current{m_scaleX * c, m_scaleX * s, -m_scaleY * s, m_scaleY * c, m.tx, m.ty};
    if (!near(current, m)) {
        double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
        double det = m.a * m.d - m.b * m.c;
        double radians;
        if (det < 0 && m_scaleY < 0 && m_scaleX >= 0) {
            // A mirror image: put the flip on y when y was flipped before.
            sy = -sy;
            radians = std::atan2(m.b, m.a);
        } else if (det < 0) {
            // Otherwise on x: scaleX -1 comes back as scaleX -1, rotation 0.
            sx = -sx;
            radians = std::atan2(-m.b, -m.a);
        } else if (sx == 0) {
            radians = std::atan2(-m.c, m.d);
        } else {
            radians = std::atan2(m.b, m.a);
        }
        m_scaleX = sx;
        m_scaleY = sy;
        m_rotation = normalizeDegrees(radians * 180.0 / std::numbers::pi);
    }
    placementChanged();
}

double Node::width() const
{
    auto b = localBox(*this, true);
    return b ? m_matrix.mapRect(*b).width : 0;
}

double Node::height() const
{
    auto b = localBox(*this, true);
    return b ? m_matrix.mapRect(*b).height : 0;
}

// The width in the parent's space is |a| lw + |c| lh for a local box of lw x lh, with a = sx cos
// and c = -sy sin. Unrotated, the new x scale is simply w / lw (keeping a flip); turned, the x
// scale is solved for with the y scale kept. When no x scale can give w (a quarter turn, or the
// y part alone is wider than w), both scales are multiplied by w / current width, which always
// gives w as the width grows linearly with the two scales together. Height likewise.
void Node::setWidth(double w)
{
    auto b = localBox(*this, true);
    if (!b || b->width == 0)
        return;
    double c, s;
    cosSinDegrees(m_rotation, c, s);
    double mag = -1;
    if (std::abs(c) > 1e-12)
        mag = (w - std::abs(m_scaleY * s) * b->height) / (std::abs(c) * b->width);
    if (mag >= 0) {
        setScaleX(m_scaleX < 0 ? -mag : mag);
        return;
    }
    double cur = width();
    if (cur == 0)
        return;
    scaleBoth(w / cur);
}

void Node::setHeight(double h)
{
    auto b = localBox(*this, true);
    if (!b || b->height == 0)
        return;
    double c, s;
    cosSinDegrees(m_rotation, c, s);
    double mag = -1;
    if (std::abs(c) > 1e-12)
        mag = (h - std::abs(m_scaleX * s) * b->width) / (std::abs(c) * b->height);
    if (mag >= 0) {
        setScaleY(m_scaleY < 0 ? -mag : mag);
        return;
    }
    double cur = height();
    if (cur == 0)
        return;
    scaleBoth(h / cur);
}

void Node::scaleBoth(double factor)
{
    m_scaleX *= factor;
    m_scaleY *= factor;
    rebuildMatrix();
}

void Node::setAlpha(double a)
{
    a = std::clamp(a, 0.0, 1.0);
    if (a == m_colorTransform.alphaMultiplier)
        return;
    m_colorTransform.alphaMultiplier = a;
    placementChanged();
}

void Node::setVisible(bool v)
{
    if (v == m_visible)
        return;
    m_visible = v;
    placementChanged();
}

void Node::setBlendMode(int index)
{
    bool known = index >= int(BlendMode::NORMAL) && index <= int(BlendMode::HARDLIGHT);
    setBlendMode(known ? BlendMode(index) : BlendMode::NORMAL);
}

void Node::setBlendMode(BlendMode mode)
{
    if (mode == m_blendMode)
        return;
    m_blendMode = mode;
    placementChanged();
}

void Node::setPixelSnapping(int index)
{
    if (index < SNAP_NEVER || index > SNAP_ALWAYS)
        index = SNAP_NEVER;
    if (index == m_pixelSnapping)
        return;
    m_pixelSnapping = index;
    changed();
}

void Node::setBg(int value)
{
    if (value == m_bg)
        return;
    m_bg = value;
    changed();
}

void Node::setCacheAsBitmap(bool v)
{
    if (v == m_cacheAsBitmap)
        return;
    m_cacheAsBitmap = v;
    changed();
}
void Node::setPedanticBitmapCaching(bool v) { m_pedanticBitmapCaching = v; }
void Node::setScale9Grid(std::optional<Rect> r)
{
    m_scale9Grid = r;
    changed();
}
void Node::setFilters(std::vector<FilterSpec> filters)
{
    if (filters == m_filters)
        return;
    m_filters = std::move(filters);
    changed();
}

void Node::setScrollRect(std::optional<Rect> r)
{
    m_scrollRect = r;
    changed();
}

void Node::setMask(const std::shared_ptr<Node>& mask)
{
    auto old = m_mask.lock();
    if (old == mask)
        return;
    // A node that becomes or stops being a mask is no longer drawn as content, or drawn again:
    // a change of what its own subtree draws.
    if (old) {
        --old->m_maskUsers;
        old->changed();
    }
    m_mask = mask;
    if (mask) {
        ++mask->m_maskUsers;
        mask->changed();
    }
    changed();
}

void Node::setMouseEnabled(bool v) { m_mouseEnabled = v; }
void Node::setMouseChildren(bool v) { m_mouseChildren = v; }

void Node::setColorTransform(const ColorTransform& ct)
{
    m_colorTransform = ct;
    m_colorTransform.alphaMultiplier = std::clamp(ct.alphaMultiplier, 0.0, 1.0);
    changed();
}

ColorTransform Node::concatenatedColorTransform() const
{
    ColorTransform ct = m_colorTransform;
    for (const Node* p = m_parent; p; p = p->m_parent)
        ct = ct.concatenated(p->m_colorTransform);
    return ct;
}

Matrix Node::contentMatrix() const
{
    if (!m_scrollRect)
        return m_matrix;
    return Matrix{1, 0, 0, 1, -m_scrollRect->x, -m_scrollRect->y}.concatenated(m_matrix);
}

Matrix Node::concatenatedMatrix() const
{
    Matrix m = m_matrix;
    for (const Node* p = m_parent; p; p = p->m_parent)
        m = m.concatenated(p->contentMatrix());
    return m;
}

Matrix Node::contentToGlobal() const
{
    Matrix m = contentMatrix();
    for (const Node* p = m_parent; p; p = p->m_parent)
        m = m.concatenated(p->contentMatrix());
    return m;
}

Point Node::localToGlobal(Point p) const { return contentToGlobal().apply(p.x, p.y); }

Point Node::globalToLocal(Point p) const { return contentToGlobal().inverted().apply(p.x, p.y); }

bool Node::isAncestorOrSelf(const Node* n) const
{
    for (const Node* p = this; p; p = p->m_parent)
        if (p == n)
            return true;
    return false;
}

bool Node::addChild(const std::shared_ptr<Node>& child)
{
    if (!child || !m_isContainer || isAncestorOrSelf(child.get()))
        return false;
    if (child->m_parent == this) {
        setChildIndex(child.get(), numChildren() - 1);
        return true;
    }
    std::shared_ptr<Node> keep = child;
    if (child->m_parent)
        child->m_parent->removeChild(child.get());
    m_children.push_back(std::move(keep));
    child->m_parent = this;
    changed();
    return true;
}

std::shared_ptr<Node> Node::removeChildAt(int index)
{
    if (index < 0 || index >= numChildren())
        return nullptr;
    std::shared_ptr<Node> c = std::move(m_children[size_t(index)]);
    m_children.erase(m_children.begin() + index);
    c->m_parent = nullptr;
    changed();
    return c;
}

bool Node::removeChild(const Node* child)
{
    int i = childIndex(child);
    if (i < 0)
        return false;
    removeChildAt(i);
    return true;
}

int Node::childIndex(const Node* child) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return int(i);
    return -1;
}

void Node::setChildIndex(const Node* child, int index)
{
    int from = childIndex(child);
    if (from < 0)
        return;
    int to = std::clamp(index, 0, numChildren() - 1);
    if (to == from)
        return;
    auto first = m_children.begin();
    if (to < from)
        std::rotate(first + to, first + from, first + from + 1);
    else
        std::rotate(first + from, first + from + 1, first + to + 1);
    changed();
}

void Node::swapChildren(int i, int j)
{
    int n = numChildren();
    if (i < 0 || j < 0 || i >= n || j >= n || i == j)
        return;
    std::swap(m_children[size_t(i)], m_children[size_t(j)]);
    changed();
}

Node* Node::root()
{
    Node* n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n;
}

const std::shared_ptr<GraphicsList>& Node::graphics()
{
    if (!m_graphics)
        m_graphics = std::make_shared<GraphicsList>();
    return m_graphics;
}

Rect Node::contentBounds(bool includeStrokes) const { return contentBox(*this, includeStrokes).value_or(Rect{}); }

Rect Node::localBounds(bool includeStrokes) const { return localBox(*this, includeStrokes).value_or(Rect{}); }

Rect Node::getBounds(const Node* targetSpace, bool includeStrokes) const
{
    // Local space to the target's content space; the common cases are computed without the
    // round trip through global space, so they come out exact.
    Matrix m;
    if (targetSpace == this)
        m = m_scrollRect ? Matrix{1, 0, 0, 1, m_scrollRect->x, m_scrollRect->y} : Matrix{};
    else if (targetSpace && targetSpace == m_parent)
        m = m_matrix;
    else if (targetSpace)
        m = concatenatedMatrix().concatenated(targetSpace->contentToGlobal().inverted());
    else
        m = concatenatedMatrix();
    if (auto b = localBox(*this, includeStrokes))
        return m.mapRect(*b);
    Point o = m.apply(0, 0);
    return {o.x, o.y, 0, 0};
}

Rect Node::pixelBounds() const
{
    Rect b = getBounds(nullptr, true);
    double l = std::floor(b.x), t = std::floor(b.y);
    return {l, t, std::ceil(b.right()) - l, std::ceil(b.bottom()) - t};
}

bool Node::ownContentHit(Point content) const
{
    if (m_graphics) {
        // Under a scale-9 grid the graphics are drawn warped: the point is looked up where the
        // warp takes it from.
        Point drawn = content;
        if (m_scale9Grid && !m_graphics->isEmpty())
            if (auto warp = Scale9Warp::forMatrix(m_graphics->bounds(true), *m_scale9Grid, m_matrix))
                drawn = warp->unmap(content);
        if (m_graphics->hitTest(drawn.x, drawn.y, m_graphics->hasDeviceSizedLines() ? contentToGlobal() : Matrix{}))
            return true;
    }
    if (hasOpaqueBackground())
        if (auto b = contentBox(*this, true))
            return contains(*b, content);
    return false;
}

// Whether a point of local space lies inside the scroll rectangle and the mask; `content`
// receives it in content space.
bool Node::passesClipAndMask(Point local, Point* content) const
{
    *content = local;
    if (m_scrollRect) {
        if (!contains({0, 0, m_scrollRect->width, m_scrollRect->height}, local))
            return false;
        content->x += m_scrollRect->x;
        content->y += m_scrollRect->y;
    }
    if (auto mask = m_mask.lock()) {
        if (t_maskDepth >= MAX_MASK_DEPTH)
            return false;
        MaskDepth guard;
        Point global = concatenatedMatrix().apply(local.x, local.y);
        Point inMaskParent = mask->m_parent ? mask->m_parent->contentToGlobal().inverted().apply(global.x, global.y) : global;
        if (!mask->shapeHit(inMaskParent, true))
            return false;
    }
    return true;
}

bool Node::shapeHit(Point parentContent, bool recurse) const
{
    if (flat(m_matrix))
        return false;
    Point local = m_matrix.inverted().apply(parentContent.x, parentContent.y);
    Point content;
    if (!passesClipAndMask(local, &content))
        return false;
    if (ownContentHit(content))
        return true;
    if (recurse)
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
            if ((*it)->m_visible && !(*it)->isUsedAsMask() && (*it)->shapeHit(content, true))
                return true;
    return false;
}

bool Node::hitTestPoint(double stageX, double stageY, bool shapeFlag, bool recurse) const
{
    if (!shapeFlag) {
        std::optional<Rect> b;
        Matrix m = concatenatedMatrix();
        if (recurse) {
            b = localBox(*this, true);
        } else if (m_graphics && !m_graphics->isEmpty()) {
            b = m_graphics->bounds(true);
            m = contentToGlobal();
        }
        return b && contains(m.mapRect(*b), {stageX, stageY});
    }
    Point p{stageX, stageY};
    if (m_parent)
        p = m_parent->contentToGlobal().inverted().apply(stageX, stageY);
    return shapeHit(p, recurse);
}

Node* Node::hitNode(Point parentContent)
{
    if (!m_visible || isUsedAsMask() || flat(m_matrix))
        return nullptr;
    Point local = m_matrix.inverted().apply(parentContent.x, parentContent.y);
    Point content;
    if (!passesClipAndMask(local, &content))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        Node* c = it->get();
        if (m_mouseChildren) {
            if (Node* h = c->hitNode(content))
                return h;
        } else if (c->m_visible && !c->isUsedAsMask() && c->shapeHit(content, true)) {
            // The children count as this node's own shape.
            return m_mouseEnabled ? this : nullptr;
        }
    }
    if (ownContentHit(content))
        return m_mouseEnabled ? this : nullptr;
    return nullptr;
}

Node* Node::hitTest(double stageX, double stageY)
{
    Point p{stageX, stageY};
    if (m_parent)
        p = m_parent->contentToGlobal().inverted().apply(stageX, stageY);
    return hitNode(p);
}

Node* Node::findById(int id)
{
    if (id == m_id)
        return this;
    for (auto& c : m_children)
        if (Node* n = c->findById(id))
            return n;
    return nullptr;
}

} // namespace velum::platform
