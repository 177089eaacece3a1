/*
 * Wraps a native display node: most property reads and writes go straight to a loaded primitive
 * with the node's handle, while scroll rect, scale-nine grid, filters, mask and graphics are also
 * held here as copies or cached objects. Each object links to its parent, and reparenting through
 * velSetParent updates the old parent's child list and fires added, removed and stage events.
 * Events travel either by dispatchEvent, which bubbles by recursion up the parents, or by
 * velFireEvent, which snapshots the interactive ancestors and runs the capture, target and bubble
 * phases. velStaticInit must load the primitives before any object is built, because the
 * constructor already asks the module for an id.
 */
#include "velum/display/DisplayObject.h"

#include "velum/display/DisplayObjectContainer.h"
#include "velum/display/Graphics.h"
#include "velum/display/InteractiveObject.h"
#include "velum/events/Event.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/geom/Transform.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"

#include <algorithm>

namespace velum::display {

using events::Event;
using events::EventPhase;
using kiln::Dynamic;
using kiln::Ref;

namespace {

// The bit the native module sets on a background colour that is in use.
constexpr int kBackgroundSet = 0x1000000;

// Null stays null; otherwise the result is a fresh copy, so stored and returned rectangles never
// share an object with the caller.
Ref<geom::Rectangle> cloneOrNull(const Ref<geom::Rectangle>& r) { return r ? r->clone() : nullptr; }

// One step of the event path: `node` becomes the current target and hears the event. False
// when a listener stopped the propagation.
bool deliverAt(DisplayObject& node, const Ref<Event>& event)
{
    // The node is wrapped as a plain object so listeners see it as the current target; the cancel
    // flag is read only after all its listeners have run.
    event->velSetCurrentTarget(Dynamic(static_cast<kiln::Object*>(&node)));
    node.velDispatchEvent(event);
    return !event->velGetIsCancelled();
}

} // namespace

// Needs velStaticInit to have run, since the id is read from the module at once. velID is
// initialised from velHandle, so velHandle must stay declared before velID in the class. The
// default name joins type and id: type "Sprite" and id 7 give "Sprite 7".
DisplayObject::DisplayObject(Dynamic handle, const std::string& type)
    : velHandle(std::move(handle))
    , velID(vel_display_object_get_id.callInt(velHandle))
{
    velSetName(type + " " + std::to_string(velID));
}

DisplayObject::~DisplayObject() = default;

// ---- native properties

double DisplayObject::velSetX(double value)
{
    // Each setter returns the value it was given, not a value read back from the module, so any
    // adjustment the module makes is not reflected in the result.
    vel_display_object_set_x.call(velHandle, value);
    return value;
}
// Getters ask the module on every call; nothing is cached on this side.
double DisplayObject::velGetX() const { return vel_display_object_get_x.callDouble(velHandle); }

double DisplayObject::velSetY(double value)
{
    vel_display_object_set_y.call(velHandle, value);
    return value;
}
double DisplayObject::velGetY() const { return vel_display_object_get_y.callDouble(velHandle); }

double DisplayObject::velSetScaleX(double value)
{
    vel_display_object_set_scale_x.call(velHandle, value);
    return value;
}
double DisplayObject::velGetScaleX() const { return vel_display_object_get_scale_x.callDouble(velHandle); }

double DisplayObject::velSetScaleY(double value)
{
    vel_display_object_set_scale_y.call(velHandle, value);
    return value;
}
double DisplayObject::velGetScaleY() const { return vel_display_object_get_scale_y.callDouble(velHandle); }

double DisplayObject::velSetRotation(double value)
{
    vel_display_object_set_rotation.call(velHandle, value);
    return value;
}
double DisplayObject::velGetRotation() const { return vel_display_object_get_rotation.callDouble(velHandle); }

double DisplayObject::velSetWidth(double value)
{
    vel_display_object_set_width.call(velHandle, value);
    return value;
}
double DisplayObject::velGetWidth() const { return vel_display_object_get_width.callDouble(velHandle); }

double DisplayObject::velSetHeight(double value)
{
    vel_display_object_set_height.call(velHandle, value);
    return value;
}
double DisplayObject::velGetHeight() const { return vel_display_object_get_height.callDouble(velHandle); }

double DisplayObject::velSetAlpha(double value)
{
    vel_display_object_set_alpha.call(velHandle, value);
    return value;
}
double DisplayObject::velGetAlpha() const { return vel_display_object_get_alpha.callDouble(velHandle); }

bool DisplayObject::velSetVisible(bool value)
{
    vel_display_object_set_visible.call(velHandle, value);
    return value;
}
bool DisplayObject::velGetVisible() const { return vel_display_object_get_visible.callBool(velHandle); }

bool DisplayObject::velSetCacheAsBitmap(bool value)
{
    vel_display_object_set_cache_as_bitmap.call(velHandle, value);
    return value;
}
bool DisplayObject::velGetCacheAsBitmap() const { return vel_display_object_get_cache_as_bitmap.callBool(velHandle); }

bool DisplayObject::velSetPedanticBitmapCaching(bool value)
{
    vel_display_object_set_pedantic_bitmap_caching.call(velHandle, value);
    return value;
}
bool DisplayObject::velGetPedanticBitmapCaching() const
{
    return vel_display_object_get_pedantic_bitmap_caching.callBool(velHandle);
}

double DisplayObject::velGetMouseX() const { return vel_display_object_get_mouse_x.callDouble(velHandle); }
double DisplayObject::velGetMouseY() const { return vel_display_object_get_mouse_y.callDouble(velHandle); }

std::string DisplayObject::velSetName(const std::string& value)
{
    vel_display_object_set_name.call(velHandle, value);
    return value;
}
std::string DisplayObject::velGetName() const
{
    Dynamic name = vel_display_object_get_name(velHandle);
    // A null name from the module becomes an empty string.
    return name.isNull() ? std::string() : name.toString();
}

BlendMode DisplayObject::velSetBlendMode(BlendMode value)
{
    // The module stores the blend mode's list index, and velGetBlendMode casts the integer it
    // answers straight back to the enum.
    vel_display_object_set_blend_mode.call(velHandle, static_cast<int>(value));
    return value;
}
BlendMode DisplayObject::velGetBlendMode() const
{
    return static_cast<BlendMode>(vel_display_object_get_blend_mode.callInt(velHandle));
}

std::optional<PixelSnapping> DisplayObject::velSetPixelSnapping(std::optional<PixelSnapping> value)
{
    // An absent snapping value is sent as 0.
    vel_display_object_set_pixel_snapping.call(velHandle, value ? static_cast<int>(*value) : 0);
    return value;
}
PixelSnapping DisplayObject::velGetPixelSnapping() const
{
    return static_cast<PixelSnapping>(vel_display_object_get_pixel_snapping.callInt(velHandle));
}

Dynamic DisplayObject::velSetBG(const Dynamic& value)
{
    // A null background is sent as 0; any other value goes through as given.
    if (value.isNull())
        vel_display_object_set_bg.call(velHandle, 0);
    else
        vel_display_object_set_bg.call(velHandle, value);
    return value;
}
Dynamic DisplayObject::velGetBG() const
{
    int v = vel_display_object_get_bg.callInt(velHandle);
    // Only a colour with the in-use bit counts: 0x1FF8800 gives 0xFF8800, while 0x0FF8800 gives
    // null.
    if (!(v & kBackgroundSet))
        return {};
    return v & 0xFFFFFF;
}

// ---- private copies

Ref<geom::Rectangle> DisplayObject::velSetScrollRect(const Ref<geom::Rectangle>& value)
{
    // The copy, not the caller's rectangle, is both kept and sent, so later edits to the argument
    // change nothing until the setter is called again.
    velScrollRect = cloneOrNull(value);
    vel_display_object_set_scroll_rect.call(velHandle, velScrollRect);
    return value;
}
// Returns a copy, so changing the result does not change the stored rectangle.
Ref<geom::Rectangle> DisplayObject::velGetScrollRect() const { return cloneOrNull(velScrollRect); }

Ref<geom::Rectangle> DisplayObject::velSetScale9Grid(const Ref<geom::Rectangle>& value)
{
    // Kept and sent as a copy, the same way as the scroll rect.
    velScale9Grid = cloneOrNull(value);
    vel_display_object_set_scale9_grid.call(velHandle, velScale9Grid);
    return value;
}
Ref<geom::Rectangle> DisplayObject::velGetScale9Grid() const { return cloneOrNull(velScale9Grid); }

Ref<kiln::Array> DisplayObject::velSetFilters(const Ref<kiln::Array>& value)
{
    // A null array clears the stored filters and sends null to the module.
    if (!value) {
        velFilters = nullptr;
    } else {
        // The copy is stored before it is filled: a filter that cannot be cloned leaves the
        // copies made so far in place.
        velFilters = kiln::make<kiln::Array>();
        for (const Dynamic& item : value->items) {
            // Every item must be a BitmapFilter; anything else goes to kiln::badCast.
            auto* filter = item.as<filters::BitmapFilter>();
            if (!filter)
                kiln::badCast();
            velFilters->items.emplace_back(filter->clone());
        }
    }
    // The module gets the stored clones, so the caller's filters can be changed afterwards without
    // effect.
    vel_display_object_set_filters.call(velHandle, velFilters);
    return value;
}
Ref<kiln::Array> DisplayObject::velGetFilters() const
{
    // Always a new array of fresh clones, empty when no filters are stored.
    auto copy = kiln::make<kiln::Array>();
    if (velFilters) {
        for (const Dynamic& item : velFilters->items)
            copy->items.emplace_back(item.as<filters::BitmapFilter>()->clone());
    }
    return copy;
}

Ref<DisplayObject> DisplayObject::velSetMask(const Ref<DisplayObject>& value)
{
    // The mask object is kept referenced here; the module gets only its handle, or null to clear
    // the mask.
    mask = value;
    if (value)
        vel_display_object_set_mask.call(velHandle, value->velHandle);
    else
        vel_display_object_set_mask.call(velHandle, nullptr);
    return value;
}

Ref<Graphics> DisplayObject::velGetGraphics()
{
    // Built once from the module's graphics handle and reused on every later call.
    if (!velGraphicsCache)
        velGraphicsCache = kiln::make<Graphics>(vel_display_object_get_graphics(velHandle));
    return velGraphicsCache;
}

// A new Transform over this object on every call.
Ref<geom::Transform> DisplayObject::velGetTransform() { return kiln::make<geom::Transform>(this); }

Ref<geom::Transform> DisplayObject::velSetTransform(const Ref<geom::Transform>& value)
{
    // The matrix is applied before the colour transform; both come from the given transform's
    // accessors.
    velSetMatrix(value->matrix());
    velSetColorTransform(value->colorTransform());
    return value;
}

// ---- the tree

DisplayObjectContainer* DisplayObject::velGetParent() const { return velParent.peek(); }

DisplayObjectContainer* DisplayObject::velSetParent(DisplayObjectContainer* newParent)
{
    // Setting the current parent again returns at once and fires no events.
    if (newParent == velGetParent())
        return newParent;
    // Leaving the old parent's child list may drop the last other reference to this object.
    Ref<DisplayObject> keepAlive(this);

    // With an old parent, the child is first dropped from that parent's child array.
    if (Ref<DisplayObjectContainer> oldParent = velParent.lock()) {
        oldParent->velRemoveChildFromArray(this);
        // If the parent link survived that removal, the move finishes here: to a new parent it
        // only relinks and fires no added or removed event; to no parent it clears the link and
        // fires the removed events.
        if (velGetParent()) {
            if (newParent) {
                velParent.reset(newParent);
                return newParent;
            }
            // Stage membership is read before the link is cleared, because velGetStage walks up
            // through the parent.
            bool wasOnStage = velGetStage() != nullptr;
            velParent.reset(nullptr);
            velOnRemoved(this, wasOnStage);
            return newParent;
        }
    }
    // Reached when there was no old parent or its removal already cleared the link; attaching
    // fires the added events, with the stage flag read after the new link is in place.
    velParent.reset(newParent);
    if (newParent)
        velOnAdded(this, velGetStage() != nullptr);
    return newParent;
}

DisplayObjectContainer* DisplayObject::velGetStage()
{
    DisplayObjectContainer* parent = velGetParent();
    // Walks up through the parents; an object without a parent gives null.
    return parent ? parent->velGetStage() : nullptr;
}

// Checks only this object's own id.
DisplayObject* DisplayObject::velFindByID(int id) { return id == velID ? this : nullptr; }

// ---- native geometry

Ref<geom::Matrix> DisplayObject::velGetMatrix()
{
    // A blank matrix is filled in place by the module; the last flag picks the local matrix
    // (false) or the concatenated one (true).
    auto m = kiln::make<geom::Matrix>();
    vel_display_object_get_matrix.call(velHandle, m, false);
    return m;
}

Ref<geom::Matrix> DisplayObject::velGetConcatenatedMatrix()
{
    auto m = kiln::make<geom::Matrix>();
    vel_display_object_get_matrix.call(velHandle, m, true);
    return m;
}

void DisplayObject::velSetMatrix(const Ref<geom::Matrix>& matrix)
{
    vel_display_object_set_matrix.call(velHandle, matrix);
}

Ref<geom::ColorTransform> DisplayObject::velGetColorTransform()
{
    // Same fill-in-place scheme as the matrix getters, with the same local and concatenated flag.
    auto c = kiln::make<geom::ColorTransform>();
    vel_display_object_get_color_transform.call(velHandle, c, false);
    return c;
}

Ref<geom::ColorTransform> DisplayObject::velGetConcatenatedColorTransform()
{
    auto c = kiln::make<geom::ColorTransform>();
    vel_display_object_get_color_transform.call(velHandle, c, true);
    return c;
}

void DisplayObject::velSetColorTransform(const Ref<geom::ColorTransform>& colorTransform)
{
    vel_display_object_set_color_transform.call(velHandle, colorTransform);
}

Ref<geom::Rectangle> DisplayObject::velGetPixelBounds()
{
    // The module overwrites this zero rectangle with the bounds.
    auto r = kiln::make<geom::Rectangle>(0, 0, 0, 0);
    vel_display_object_get_pixel_bounds.call(velHandle, r);
    return r;
}

Ref<geom::Point> DisplayObject::localToGlobal(const Ref<geom::Point>& point)
{
    // The point is cloned so the caller's point stays unchanged while the module converts the copy
    // in place.
    Ref<geom::Point> converted = point->clone();
    vel_display_object_local_to_global.call(velHandle, converted);
    return converted;
}

Ref<geom::Point> DisplayObject::globalToLocal(const Ref<geom::Point>& point)
{
    Ref<geom::Point> converted = point->clone();
    vel_display_object_global_to_local.call(velHandle, converted);
    return converted;
}

Ref<geom::Rectangle> DisplayObject::getBounds(DisplayObject* targetCoordinateSpace)
{
    auto r = kiln::make<geom::Rectangle>(0, 0, 0, 0);
    // A null target space is sent as a null value; getBounds and getRect call the same primitive
    // and differ only in the final flag.
    vel_display_object_get_bounds.call(velHandle, targetCoordinateSpace ? targetCoordinateSpace->velHandle : Dynamic(),
                                       r, true);
    return r;
}

Ref<geom::Rectangle> DisplayObject::getRect(DisplayObject* targetCoordinateSpace)
{
    auto r = kiln::make<geom::Rectangle>(0, 0, 0, 0);
    vel_display_object_get_bounds.call(velHandle, targetCoordinateSpace ? targetCoordinateSpace->velHandle : Dynamic(),
                                       r, false);
    return r;
}

bool DisplayObject::hitTestPoint(double x, double y, bool shapeFlag)
{
    // Forwards shapeFlag and a final true; velGetObjectsUnderPoint calls the same primitive with
    // true and false instead.
    return vel_display_object_hit_test_point.callBool(velHandle, x, y, shapeFlag, true);
}

bool DisplayObject::hitTestObject(DisplayObject* other)
{
    // A null other never counts as a hit, and neither does either object when it has no parent.
    if (!other || !other->velGetParent() || !velGetParent())
        return false;
    Ref<geom::Matrix> m1 = velGetTransform()->concatenatedMatrix();
    Ref<geom::Matrix> m2 = other->velGetTransform()->concatenatedMatrix();
    // The box of an object: its size stretched by how far the matrix carries a unit step along
    // each axis, placed at the registration point.
    auto box = [](DisplayObject& object, const geom::Matrix& m) {
        // Example: width 100 under a matrix scaling x by 2 carries (1,0) to (2,0), length 2, so w
        // is 200; a 90-degree rotation keeps length 1, but the box stays axis-aligned at (tx, ty).
        double w = object.width() * m.deltaTransformPoint(kiln::make<geom::Point>(1, 0))->length();
        double h = object.height() * m.deltaTransformPoint(kiln::make<geom::Point>(0, 1))->length();
        return kiln::make<geom::Rectangle>(m.tx, m.ty, w, h);
    };
    Ref<geom::Rectangle> r1 = box(*this, *m1);
    Ref<geom::Rectangle> r2 = box(*other, *m2);
    return r1->intersects(r2);
}

void DisplayObject::velGetObjectsUnderPoint(const Ref<geom::Point>& point, std::vector<Ref<DisplayObject>>& result)
{
    // Adds this object when the point hits it; callers collect results across the tree in one
    // shared vector.
    if (vel_display_object_hit_test_point.callBool(velHandle, point->x, point->y, true, false))
        result.emplace_back(this);
}

void DisplayObject::velGetInteractiveObjectStack(std::vector<Ref<InteractiveObject>>& stack)
{
    // Fills the stack from this object upward, nearest first, adding only interactive objects.
    if (InteractiveObject* interactive = velAsInteractiveObject())
        stack.emplace_back(interactive);
    if (Ref<DisplayObjectContainer> parent = velParent.lock())
        parent->velGetInteractiveObjectStack(stack);
}

void DisplayObject::velDrawToSurface(const Dynamic& surface, const Ref<geom::Matrix>& matrix,
                                     const Ref<geom::ColorTransform>& colorTransform, const Dynamic& blendMode,
                                     const Ref<geom::Rectangle>& clipRect, bool)
{
    // The native module has no smoothing switch for display objects.
    vel_display_object_draw_to_surface.call(velHandle, surface, matrix, colorTransform, blendMode, clipRect);
}

// ---- events

bool DisplayObject::velDispatchEvent(const Ref<Event>& event)
{
    // The target is set only while it is still empty, so an event bubbling up keeps its original
    // target while the current target moves.
    Dynamic self(static_cast<kiln::Object*>(this));
    if (event->target().isNull())
        event->velSetTarget(self);
    event->velSetCurrentTarget(self);
    return EventDispatcher::dispatchEvent(event);
}

bool DisplayObject::dispatchEvent(const Ref<Event>& event)
{
    bool result = velDispatchEvent(event);
    // A cancelled event stops here and reports true.
    if (event->velGetIsCancelled())
        return true;
    if (!event->bubbles())
        return result;
    if (Ref<DisplayObjectContainer> parent = velParent.lock()) {
        // Bubbling recurses up the parents; their results are ignored and this object's own result
        // is returned.
        parent->dispatchEvent(event);
    }
    return result;
}

// Only this object hears the event; nothing is passed on to its parents.
void DisplayObject::velBroadcast(const Ref<Event>& event) { velDispatchEvent(event); }

void DisplayObject::velFireEvent(const Ref<Event>& event)
{
    // Held because listeners may detach this object while the event is running.
    Ref<DisplayObject> keepAlive(this);
    // The path is taken once: listeners that rearrange the tree do not change who hears this
    // event.
    std::vector<Ref<InteractiveObject>> stack;
    // The stack starts at the parent, so this object is not in it and gets its at-target delivery
    // separately.
    if (Ref<DisplayObjectContainer> parent = velParent.lock())
        parent->velGetInteractiveObjectStack(stack);

    if (!stack.empty()) {
        event->velSetPhase(EventPhase::CAPTURING_PHASE);
        // Reversed to run root first. Example: root > A > B > this gives [B, A, root], captured as
        // root, A, B and bubbled as B, A, root when all three are interactive.
        std::reverse(stack.begin(), stack.end());
        for (const Ref<InteractiveObject>& ancestor : stack) {
            if (!deliverAt(*ancestor, event))
                return;
        }
    }

    event->velSetPhase(EventPhase::AT_TARGET);
    // A stop in any phase ends delivery at once.
    if (!deliverAt(*this, event))
        return;

    if (!event->bubbles())
        return;
    event->velSetPhase(EventPhase::BUBBLING_PHASE);
    // Reversed back to nearest first for bubbling.
    std::reverse(stack.begin(), stack.end());
    for (const Ref<InteractiveObject>& ancestor : stack) {
        if (!deliverAt(*ancestor, event))
            return;
    }
}

void DisplayObject::velOnAdded(DisplayObject* object, bool onStage)
{
    Dynamic target(static_cast<kiln::Object*>(object));
    // ADDED goes out only from the object that was moved; ADDED_TO_STAGE goes out whenever onStage
    // is true, always naming `object` as target.
    if (object == this) {
        auto added = kiln::make<Event>(Event::ADDED, true, false);
        // Setting the target first makes velDispatchEvent leave it in place.
        added->velSetTarget(target);
        dispatchEvent(added);
    }
    if (onStage) {
        auto addedToStage = kiln::make<Event>(Event::ADDED_TO_STAGE, false, false);
        addedToStage->velSetTarget(target);
        dispatchEvent(addedToStage);
    }
}

void DisplayObject::velOnRemoved(DisplayObject* object, bool wasOnStage)
{
    Dynamic target(static_cast<kiln::Object*>(object));
    // Mirrors velOnAdded: REMOVED only from the moved object, REMOVED_FROM_STAGE whenever it was
    // on the stage.
    if (object == this) {
        auto removed = kiln::make<Event>(Event::REMOVED, true, false);
        removed->velSetTarget(target);
        dispatchEvent(removed);
    }
    if (wasOnStage) {
        auto removedFromStage = kiln::make<Event>(Event::REMOVED_FROM_STAGE, false, false);
        removedFromStage->velSetTarget(target);
        dispatchEvent(removedFromStage);
    }
}

// An object prints as its native name.
std::string DisplayObject::toString() const { return velGetName(); }

void DisplayObject::velStaticInit()
{
    // The second argument matches the number of values each call passes: get_bounds takes 4
    // (handle, target space, rectangle, flag) and hit_test_point takes 5.
    vel_create_display_object = Loader::load("vel_create_display_object", 0);
    vel_display_object_get_graphics = Loader::load("vel_display_object_get_graphics", 1);
    vel_display_object_draw_to_surface = Loader::load("vel_display_object_draw_to_surface", -1);
    vel_display_object_get_id = Loader::load("vel_display_object_get_id", 1);
    vel_display_object_get_x = Loader::load("vel_display_object_get_x", 1);
    vel_display_object_set_x = Loader::load("vel_display_object_set_x", 2);
    vel_display_object_get_y = Loader::load("vel_display_object_get_y", 1);
    vel_display_object_set_y = Loader::load("vel_display_object_set_y", 2);
    vel_display_object_get_scale_x = Loader::load("vel_display_object_get_scale_x", 1);
    vel_display_object_set_scale_x = Loader::load("vel_display_object_set_scale_x", 2);
    vel_display_object_get_scale_y = Loader::load("vel_display_object_get_scale_y", 1);
    vel_display_object_set_scale_y = Loader::load("vel_display_object_set_scale_y", 2);
    vel_display_object_get_mouse_x = Loader::load("vel_display_object_get_mouse_x", 1);
    vel_display_object_get_mouse_y = Loader::load("vel_display_object_get_mouse_y", 1);
    vel_display_object_get_rotation = Loader::load("vel_display_object_get_rotation", 1);
    vel_display_object_set_rotation = Loader::load("vel_display_object_set_rotation", 2);
    vel_display_object_get_bg = Loader::load("vel_display_object_get_bg", 1);
    vel_display_object_set_bg = Loader::load("vel_display_object_set_bg", 2);
    vel_display_object_get_name = Loader::load("vel_display_object_get_name", 1);
    vel_display_object_set_name = Loader::load("vel_display_object_set_name", 2);
    vel_display_object_get_width = Loader::load("vel_display_object_get_width", 1);
    vel_display_object_set_width = Loader::load("vel_display_object_set_width", 2);
    vel_display_object_get_height = Loader::load("vel_display_object_get_height", 1);
    vel_display_object_set_height = Loader::load("vel_display_object_set_height", 2);
    vel_display_object_get_alpha = Loader::load("vel_display_object_get_alpha", 1);
    vel_display_object_set_alpha = Loader::load("vel_display_object_set_alpha", 2);
    vel_display_object_get_blend_mode = Loader::load("vel_display_object_get_blend_mode", 1);
    vel_display_object_set_blend_mode = Loader::load("vel_display_object_set_blend_mode", 2);
    vel_display_object_get_cache_as_bitmap = Loader::load("vel_display_object_get_cache_as_bitmap", 1);
    vel_display_object_set_cache_as_bitmap = Loader::load("vel_display_object_set_cache_as_bitmap", 2);
    vel_display_object_get_pedantic_bitmap_caching = Loader::load("vel_display_object_get_pedantic_bitmap_caching", 1);
    vel_display_object_set_pedantic_bitmap_caching = Loader::load("vel_display_object_set_pedantic_bitmap_caching", 2);
    vel_display_object_get_pixel_snapping = Loader::load("vel_display_object_get_pixel_snapping", 1);
    vel_display_object_set_pixel_snapping = Loader::load("vel_display_object_set_pixel_snapping", 2);
    vel_display_object_get_visible = Loader::load("vel_display_object_get_visible", 1);
    vel_display_object_set_visible = Loader::load("vel_display_object_set_visible", 2);
    vel_display_object_set_filters = Loader::load("vel_display_object_set_filters", 2);
    vel_display_object_global_to_local = Loader::load("vel_display_object_global_to_local", 2);
    vel_display_object_local_to_global = Loader::load("vel_display_object_local_to_global", 2);
    vel_display_object_set_scale9_grid = Loader::load("vel_display_object_set_scale9_grid", 2);
    vel_display_object_set_scroll_rect = Loader::load("vel_display_object_set_scroll_rect", 2);
    vel_display_object_set_mask = Loader::load("vel_display_object_set_mask", 2);
    vel_display_object_set_matrix = Loader::load("vel_display_object_set_matrix", 2);
    vel_display_object_get_matrix = Loader::load("vel_display_object_get_matrix", 3);
    vel_display_object_get_color_transform = Loader::load("vel_display_object_get_color_transform", 3);
    vel_display_object_set_color_transform = Loader::load("vel_display_object_set_color_transform", 2);
    vel_display_object_get_pixel_bounds = Loader::load("vel_display_object_get_pixel_bounds", 2);
    vel_display_object_get_bounds = Loader::load("vel_display_object_get_bounds", 4);
    vel_display_object_hit_test_point = Loader::load("vel_display_object_hit_test_point", 5);
}

} // namespace velum::display
