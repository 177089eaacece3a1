// Primitives of native display objects and containers: thin glue from framework values to the
// scene's nodes. A bad handle (null, disposed, of another kind) makes a getter answer null and a
// setter do nothing.
#include "module/scene/Node.h"
#include "module/stage/NativeStage.h"

#include <cmath>
#include <optional>

namespace velum::platform {

using kiln::module::getField;
using kiln::module::setField;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

// Kind tag that handleSlot and fromHandle check before they give anything back, so a handle of
// another kind (a drawing datum, a stage) is never read as a node; nodeHandle tags every new node
// handle with it.
constexpr const char* kNodeKind = "velum.node";
// A handle with this tag is also accepted by nodeOf and rawNodeOf, so any primitive here can be
// given a stage where it expects a node and then acts on the stage's root container.
constexpr const char* kStageKind = "velum.stage";

// The node behind a display-object handle; a stage handle stands for its root container.
std::shared_ptr<Node> nodeOf(value v)
{
    // Returns the shared pointer held in the handle, so a caller that keeps the result (a mask, a
    // child added to a container) shares ownership of the node with the handle.
    if (auto* slot = handleSlot<Node>(v, kNodeKind))
        return *slot;
    if (auto* stage = fromHandle<NativeStage>(v, kStageKind))
        return stage->root();
    return nullptr;
}

// Same lookup as nodeOf but a raw, non-owning pointer, for primitives that use the node only
// during the call; it must not be stored past the call.
Node* rawNodeOf(value v)
{
    if (Node* n = fromHandle<Node>(v, kNodeKind))
        return n;
    if (auto* stage = fromHandle<NativeStage>(v, kStageKind))
        return stage->root().get();
    return nullptr;
}

// The new handle shares ownership of the node through the shared pointer it is given.
value nodeHandle(std::shared_ptr<Node> n) { return makeHandle(std::move(n), kNodeKind); }

// Anything that is not an object gives nullopt; the scroll-rect and scale-9 setters pass that
// straight to the node, while an object is read through its four fields x, y, width and height.
std::optional<Rect> rectOf(value v)
{
    if (!kiln_is_object(v))
        return std::nullopt;
    return Rect {toDouble(getField(v, "x")), toDouble(getField(v, "y")), toDouble(getField(v, "width")), toDouble(getField(v, "height"))};
}

// Writes into an object the framework passed in rather than making a new one; the bounds
// primitives return null and hand back their result only this way.
void fillRect(value v, const Rect& r)
{
    setField(v, "x", kiln_float(r.x));
    setField(v, "y", kiln_float(r.y));
    setField(v, "width", kiln_float(r.width));
    setField(v, "height", kiln_float(r.height));
}

// Reads the six fields a, b, c, d, tx and ty; for a non-object the matrix setter below does
// nothing at all.
std::optional<Matrix> matrixOf(value v)
{
    if (!kiln_is_object(v))
        return std::nullopt;
    return Matrix {toDouble(getField(v, "a")), toDouble(getField(v, "b")), toDouble(getField(v, "c")),
                   toDouble(getField(v, "d")), toDouble(getField(v, "tx")), toDouble(getField(v, "ty"))};
}

void fillMatrix(value v, const Matrix& m)
{
    setField(v, "a", kiln_float(m.a));
    setField(v, "b", kiln_float(m.b));
    setField(v, "c", kiln_float(m.c));
    setField(v, "d", kiln_float(m.d));
    setField(v, "tx", kiln_float(m.tx));
    setField(v, "ty", kiln_float(m.ty));
}

// Starts from a default ColorTransform, but every one of its eight fields is then overwritten from
// the object, so no default survives.
std::optional<ColorTransform> colorTransformOf(value v)
{
    if (!kiln_is_object(v))
        return std::nullopt;
    ColorTransform c;
    c.redMultiplier = toDouble(getField(v, "redMultiplier"));
    c.greenMultiplier = toDouble(getField(v, "greenMultiplier"));
    c.blueMultiplier = toDouble(getField(v, "blueMultiplier"));
    c.alphaMultiplier = toDouble(getField(v, "alphaMultiplier"));
    c.redOffset = toDouble(getField(v, "redOffset"));
    c.greenOffset = toDouble(getField(v, "greenOffset"));
    c.blueOffset = toDouble(getField(v, "blueOffset"));
    c.alphaOffset = toDouble(getField(v, "alphaOffset"));
    return c;
}

void fillColorTransform(value v, const ColorTransform& c)
{
    setField(v, "redMultiplier", kiln_float(c.redMultiplier));
    setField(v, "greenMultiplier", kiln_float(c.greenMultiplier));
    setField(v, "blueMultiplier", kiln_float(c.blueMultiplier));
    setField(v, "alphaMultiplier", kiln_float(c.alphaMultiplier));
    setField(v, "redOffset", kiln_float(c.redOffset));
    setField(v, "greenOffset", kiln_float(c.greenOffset));
    setField(v, "blueOffset", kiln_float(c.blueOffset));
    setField(v, "alphaOffset", kiln_float(c.alphaOffset));
}

// Defined with the filter primitives.
std::vector<FilterSpec> filterListOf(value list);

// The pointer position in stage coordinates: from the window when the loop runs, else the last
// position a managed stage was told.
Point mouseStagePoint(Node& node);

} // namespace velum::platform

using namespace velum::platform;

// Defines a one-argument primitive: `expr` is evaluated, with `n` naming the node, only when the
// handle names a node or a stage; otherwise the answer is null.
#define NODE_GETTER(prim, expr)                                                                   \
    extern "C" value prim(value h)                                                                \
    {                                                                                             \
        Node* n = rawNodeOf(h);                                                                   \
        return n ? (expr) : kiln_null();                                                          \
    }
// Defines a two-argument primitive whose `stmt` runs only for a live node and may itself be an if
// statement; the answer is always null.
#define NODE_SETTER(prim, stmt)                                                                   \
    extern "C" value prim(value h, value v)                                                       \
    {                                                                                             \
        if (Node* n = rawNodeOf(h))                                                               \
            stmt;                                                                                 \
        return kiln_null();                                                                       \
    }

// The flag given to Node::create is the only difference between a plain display object and a
// container.
extern "C" value vel_create_display_object() { return nodeHandle(Node::create(false)); }
extern "C" value vel_create_display_object_container() { return nodeHandle(Node::create(true)); }

// One primitive per line; the background has only a getter here because its setter, written out
// below, converts the colour first.
NODE_GETTER(vel_display_object_get_id, kiln_int(n->id()))
NODE_GETTER(vel_display_object_get_x, kiln_float(n->x()))
NODE_SETTER(vel_display_object_set_x, n->setX(toDouble(v)))
NODE_GETTER(vel_display_object_get_y, kiln_float(n->y()))
NODE_SETTER(vel_display_object_set_y, n->setY(toDouble(v)))
NODE_GETTER(vel_display_object_get_scale_x, kiln_float(n->scaleX()))
NODE_SETTER(vel_display_object_set_scale_x, n->setScaleX(toDouble(v)))
NODE_GETTER(vel_display_object_get_scale_y, kiln_float(n->scaleY()))
NODE_SETTER(vel_display_object_set_scale_y, n->setScaleY(toDouble(v)))
NODE_GETTER(vel_display_object_get_rotation, kiln_float(n->rotation()))
NODE_SETTER(vel_display_object_set_rotation, n->setRotation(toDouble(v)))
NODE_GETTER(vel_display_object_get_width, kiln_float(n->width()))
NODE_SETTER(vel_display_object_set_width, n->setWidth(toDouble(v)))
NODE_GETTER(vel_display_object_get_height, kiln_float(n->height()))
NODE_SETTER(vel_display_object_set_height, n->setHeight(toDouble(v)))
NODE_GETTER(vel_display_object_get_alpha, kiln_float(n->alpha()))
NODE_SETTER(vel_display_object_set_alpha, n->setAlpha(toDouble(v)))
NODE_GETTER(vel_display_object_get_visible, kiln_bool(n->visible()))
NODE_SETTER(vel_display_object_set_visible, n->setVisible(toBool(v)))
NODE_GETTER(vel_display_object_get_blend_mode, kiln_int(int(n->blendMode())))
NODE_SETTER(vel_display_object_set_blend_mode, n->setBlendMode(toInt(v)))
NODE_GETTER(vel_display_object_get_pixel_snapping, kiln_int(n->pixelSnapping()))
NODE_SETTER(vel_display_object_set_pixel_snapping, n->setPixelSnapping(toInt(v)))
NODE_GETTER(vel_display_object_get_bg, kiln_int(n->bg()))
NODE_GETTER(vel_display_object_get_cache_as_bitmap, kiln_bool(n->cacheAsBitmap()))
NODE_SETTER(vel_display_object_set_cache_as_bitmap, n->setCacheAsBitmap(toBool(v)))
NODE_GETTER(vel_display_object_get_pedantic_bitmap_caching, kiln_bool(n->pedanticBitmapCaching()))
NODE_SETTER(vel_display_object_set_pedantic_bitmap_caching, n->setPedanticBitmapCaching(toBool(v)))
NODE_SETTER(vel_display_object_set_mouse_enabled, n->setMouseEnabled(toBool(v)))
NODE_GETTER(vel_display_object_get_needs_soft_keyboard, kiln_bool(n->needsSoftKeyboard()))
NODE_SETTER(vel_display_object_set_needs_soft_keyboard, n->setNeedsSoftKeyboard(toBool(v)))
NODE_GETTER(vel_display_object_get_moves_for_soft_keyboard, kiln_bool(n->movesForSoftKeyboard()))
NODE_SETTER(vel_display_object_set_moves_for_soft_keyboard, n->setMovesForSoftKeyboard(toBool(v)))
NODE_GETTER(vel_doc_get_mouse_children, kiln_bool(n->mouseChildren()))
NODE_SETTER(vel_doc_set_mouse_children, n->setMouseChildren(toBool(v)))
NODE_SETTER(vel_display_object_set_scroll_rect, n->setScrollRect(rectOf(v)))
NODE_SETTER(vel_display_object_set_scale9_grid, n->setScale9Grid(rectOf(v)))
NODE_SETTER(vel_display_object_set_matrix, if (auto m = matrixOf(v)) n->setMatrix(*m))
NODE_SETTER(vel_display_object_set_color_transform, if (auto c = colorTransformOf(v)) n->setColorTransform(*c))
// The module keeps its own copy of the filters' parameters, read now: the framework's list is a
// private copy that changes only by being assigned again.
NODE_SETTER(vel_display_object_set_filters, n->setFilters(filterListOf(v)))

// There is no soft keyboard on desktop Linux: the request is refused.
NODE_GETTER(vel_display_object_request_soft_keyboard, kiln_bool(false))

NODE_GETTER(vel_display_object_get_mouse_x, kiln_float(n->globalToLocal(mouseStagePoint(*n)).x))
NODE_GETTER(vel_display_object_get_mouse_y, kiln_float(n->globalToLocal(mouseStagePoint(*n)).y))

extern "C" value vel_display_object_get_name(value h)
{
    Node* n = rawNodeOf(h);
    // The node's name is handed back as a framework string.
    return n ? kiln::module::string(n->name()) : kiln_null();
}

extern "C" value vel_display_object_set_name(value h, value name)
{
    // A name that is no text becomes the empty name rather than leaving the old one.
    const char* s = kiln::module::text(name);
    if (Node* n = rawNodeOf(h))
        n->setName(s ? s : "");
    return kiln_null();
}

// The framework sends the background colour as its user gave it (0xRRGGBB), and no background
// as 0; the node keeps the colour with the flag that says it is drawn, which is also what the
// framework reads back. A value that already carries the flag is kept as it is: that is the way
// to ask for black, which would otherwise read as no background.
extern "C" value vel_display_object_set_bg(value h, value v)
{
    if (Node* n = rawNodeOf(h)) {
        // Example: 0x123456 is stored as 0x123456 with OPAQUE_BACKGROUND_SET added, and 0 is
        // stored as 0, no background; masking with 0xFFFFFF drops every bit above the 24 colour
        // bits before the flag is added.
        int colour = toInt(v);
        n->setBg(colour == 0 ? 0 : (colour & 0xFFFFFF) | OPAQUE_BACKGROUND_SET);
    }
    return kiln_null();
}

extern "C" value vel_display_object_set_mask(value h, value maskHandle)
{
    // The mask is taken through nodeOf because the node keeps it; a bad mask handle is passed on
    // as a null pointer.
    if (Node* n = rawNodeOf(h))
        n->setMask(nodeOf(maskHandle));
    return kiln_null();
}

extern "C" value vel_display_object_get_matrix(value h, value matrix, value concatenated)
{
    // A true `concatenated` selects the matrix combined along the node's ancestors instead of the
    // node's own; a `matrix` that is no object leaves everything untouched.
    if (Node* n = rawNodeOf(h); n && kiln_is_object(matrix))
        fillMatrix(matrix, toBool(concatenated) ? n->concatenatedMatrix() : n->matrix());
    return kiln_null();
}

extern "C" value vel_display_object_get_color_transform(value h, value ct, value concatenated)
{
    // Same choice as for the matrix: the combined colour transform, or the node's own.
    if (Node* n = rawNodeOf(h); n && kiln_is_object(ct))
        fillColorTransform(ct, toBool(concatenated) ? n->concatenatedColorTransform() : n->colorTransform());
    return kiln_null();
}

extern "C" value vel_display_object_get_pixel_bounds(value h, value rect)
{
    // The result goes into the framework's rectangle object; nothing is written when it is no
    // object.
    if (Node* n = rawNodeOf(h); n && kiln_is_object(rect))
        fillRect(rect, n->pixelBounds());
    return kiln_null();
}

extern "C" value vel_display_object_get_bounds(value h, value target, value rect, value includeStrokes)
{
    // The target is resolved without ownership; a bad or null target handle reaches getBounds as a
    // null pointer.
    Node* n = rawNodeOf(h);
    if (n && kiln_is_object(rect))
        fillRect(rect, n->getBounds(rawNodeOf(target), toBool(includeStrokes)));
    return kiln_null();
}

extern "C" value vel_display_object_hit_test_point(value h, value x, value y, value shapeFlag, value recurse)
{
    Node* n = rawNodeOf(h);
    // A point that is no number is no point (as 0 it would test the origin).
    if (!n || !kiln_is_number(x) || !kiln_is_number(y))
        return kiln_null();
    // Coordinates, shape flag and recurse flag are passed to the node unchanged once both
    // coordinates are known to be numbers.
    return kiln_bool(n->hitTestPoint(toDouble(x), toDouble(y), toBool(shapeFlag), toBool(recurse)));
}

extern "C" value vel_display_object_local_to_global(value h, value point)
{
    if (Node* n = rawNodeOf(h); n && kiln_is_object(point)) {
        // The point object is updated in place; only its x and y fields are read and written.
        Point p = n->localToGlobal({toDouble(getField(point, "x")), toDouble(getField(point, "y"))});
        setField(point, "x", kiln_float(p.x));
        setField(point, "y", kiln_float(p.y));
    }
    return kiln_null();
}

extern "C" value vel_display_object_global_to_local(value h, value point)
{
    if (Node* n = rawNodeOf(h); n && kiln_is_object(point)) {
        // The inverse of localToGlobal, again updating the caller's point in place.
        Point p = n->globalToLocal({toDouble(getField(point, "x")), toDouble(getField(point, "y"))});
        setField(point, "x", kiln_float(p.x));
        setField(point, "y", kiln_float(p.y));
    }
    return kiln_null();
}

extern "C" value vel_doc_add_child(value h, value child)
{
    Node* n = rawNodeOf(h);
    // The child is taken with shared ownership, since the container keeps it; the parent is needed
    // only for the call.
    std::shared_ptr<Node> c = nodeOf(child);
    if (n && c)
        n->addChild(c);
    return kiln_null();
}

extern "C" value vel_doc_remove_child(value h, value index)
{
    // The index is checked only for being a number; whether it lies within the children is left to
    // removeChildAt.
    if (Node* n = rawNodeOf(h); n && kiln_is_number(index))
        n->removeChildAt(toInt(index));
    return kiln_null();
}

extern "C" value vel_doc_set_child_index(value h, value child, value index)
{
    Node* n = rawNodeOf(h);
    // The child is only identified among the container's children, so a raw pointer is enough
    // here.
    Node* c = rawNodeOf(child);
    if (n && c && kiln_is_number(index))
        n->setChildIndex(c, toInt(index));
    return kiln_null();
}

extern "C" value vel_doc_swap_children(value h, value i, value j)
{
    // Both indices must be numbers; their range is checked only by swapChildren.
    if (Node* n = rawNodeOf(h); n && kiln_is_number(i) && kiln_is_number(j))
        n->swapChildren(toInt(i), toInt(j));
    return kiln_null();
}
