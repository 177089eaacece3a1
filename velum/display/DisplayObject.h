// The base node of the display list: the framework side of one native display object. Most
// properties are thin accessors over the native twin; this side keeps the parent link, the id,
// copies of the scroll rectangle, scale-9 grid and filters, the mask and the graphics wrapper,
// and builds the event path through the tree (capture, target, bubble) and the added/removed
// notifications.
#pragma once

#include "velum/display/BlendMode.h"
#include "velum/display/Graphics.h"
#include "velum/display/IBitmapDrawable.h"
#include "velum/display/PixelSnapping.h"
#include "velum/events/EventDispatcher.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/geom/Transform.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <optional>
#include <string>
#include <vector>

namespace velum::display {

class DisplayObjectContainer;
class InteractiveObject;
class Stage;

class DisplayObject : public events::EventDispatcher, public IBitmapDrawable {
public:
    // Takes over `handle`, the native display object, for life; reads its id and names the
    // object after `type` and the id ("Bitmap 7").
    DisplayObject(kiln::Dynamic handle, const std::string& type);
    ~DisplayObject() override;
    [[nodiscard]] std::string className() const override { return "velum.display.DisplayObject"; }

    // Both convert a copy of `point` in the native module and return it; `point` is unchanged.
    [[nodiscard]] virtual kiln::Ref<geom::Point> localToGlobal(const kiln::Ref<geom::Point>& point);
    [[nodiscard]] virtual kiln::Ref<geom::Point> globalToLocal(const kiln::Ref<geom::Point>& point);
    // Bounds in the coordinate space of `targetCoordinateSpace`, with strokes (getBounds) or
    // without (getRect).
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> getBounds(DisplayObject* targetCoordinateSpace);
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> getRect(DisplayObject* targetCoordinateSpace);
    [[nodiscard]] virtual bool hitTestPoint(double x, double y, bool shapeFlag = false);
    // Whether the axis-aligned boxes at both registration points (in stage coordinates, sized
    // by width and height scaled by the concatenated matrices) overlap; false unless both
    // objects have a parent.
    [[nodiscard]] virtual bool hitTestObject(DisplayObject* other);
    // The public dispatch: this object, then (for a bubbling event) each ancestor up to the
    // root, all at the event's current phase; stopPropagation ends the walk.
    bool dispatchEvent(const kiln::Ref<events::Event>& event) override;

    // The name.
    [[nodiscard]] std::string toString() const override;

    // ---- properties. Most live in the native twin: the value goes to or comes from it as it
    // is, numbers read 0 and flags false when the module answers null, and setters return what
    // they were given. Position and size are in the parent's coordinates; rotation in degrees.
    [[nodiscard]] double x() const { return velGetX(); }
    double setX(double v) { return velSetX(v); }
    [[nodiscard]] double y() const { return velGetY(); }
    double setY(double v) { return velSetY(v); }
    [[nodiscard]] double scaleX() const { return velGetScaleX(); }
    double setScaleX(double v) { return velSetScaleX(v); }
    [[nodiscard]] double scaleY() const { return velGetScaleY(); }
    double setScaleY(double v) { return velSetScaleY(v); }
    [[nodiscard]] double rotation() const { return velGetRotation(); }
    double setRotation(double v) { return velSetRotation(v); }
    [[nodiscard]] double width() const { return velGetWidth(); }
    double setWidth(double v) { return velSetWidth(v); }
    [[nodiscard]] double height() const { return velGetHeight(); }
    double setHeight(double v) { return velSetHeight(v); }
    [[nodiscard]] double alpha() const { return velGetAlpha(); }
    double setAlpha(double v) { return velSetAlpha(v); }
    [[nodiscard]] bool visible() const { return velGetVisible(); }
    bool setVisible(bool v) { return velSetVisible(v); }
    [[nodiscard]] bool cacheAsBitmap() const { return velGetCacheAsBitmap(); }
    bool setCacheAsBitmap(bool v) { return velSetCacheAsBitmap(v); }
    [[nodiscard]] bool pedanticBitmapCaching() const { return velGetPedanticBitmapCaching(); }
    bool setPedanticBitmapCaching(bool v) { return velSetPedanticBitmapCaching(v); }
    // The pointer's position in this object's own coordinates.
    [[nodiscard]] double mouseX() const { return velGetMouseX(); }
    [[nodiscard]] double mouseY() const { return velGetMouseY(); }
    // Made from the type and the id (such as "Bitmap 7") unless set; kept by the native object.
    [[nodiscard]] std::string name() const { return velGetName(); }
    std::string setName(const std::string& v) { return velSetName(v); }
    [[nodiscard]] BlendMode blendMode() const { return velGetBlendMode(); }
    BlendMode setBlendMode(BlendMode v) { return velSetBlendMode(v); }
    // Setting no rule (nullopt) means NEVER.
    [[nodiscard]] PixelSnapping pixelSnapping() const { return velGetPixelSnapping(); }
    std::optional<PixelSnapping> setPixelSnapping(std::optional<PixelSnapping> v) { return velSetPixelSnapping(v); }
    // A colour 0xRRGGBB painted behind the object's bounds, or null for none.
    [[nodiscard]] kiln::Dynamic opaqueBackground() const { return velGetBG(); }
    kiln::Dynamic setOpaqueBackground(const kiln::Dynamic& v) { return velSetBG(v); }
    // Scroll rectangle, scale-9 grid and filters are copied both ways: changing the object
    // given or read later changes nothing here (assign again instead). Filters are copied with
    // their `clone`; filters() is never null.
    [[nodiscard]] kiln::Ref<geom::Rectangle> scrollRect() const { return velGetScrollRect(); }
    kiln::Ref<geom::Rectangle> setScrollRect(const kiln::Ref<geom::Rectangle>& v) { return velSetScrollRect(v); }
    [[nodiscard]] kiln::Ref<geom::Rectangle> scale9Grid() const { return velGetScale9Grid(); }
    kiln::Ref<geom::Rectangle> setScale9Grid(const kiln::Ref<geom::Rectangle>& v) { return velSetScale9Grid(v); }
    [[nodiscard]] kiln::Ref<kiln::Array> filters() const { return velGetFilters(); }
    kiln::Ref<kiln::Array> setFilters(const kiln::Ref<kiln::Array>& v) { return velSetFilters(v); }
    // The object whose shape masks this one (null for none); read back through `mask`.
    kiln::Ref<DisplayObject> setMask(const kiln::Ref<DisplayObject>& v) { return velSetMask(v); }
    // The vector drawing surface, made on first use and the same object afterwards.
    [[nodiscard]] kiln::Ref<Graphics> graphics() { return velGetGraphics(); }
    // A new view of the matrix and colour transform on every read; setting one copies its
    // matrix and colour transform onto this object.
    [[nodiscard]] kiln::Ref<geom::Transform> transform() { return velGetTransform(); }
    kiln::Ref<geom::Transform> setTransform(const kiln::Ref<geom::Transform>& v) { return velSetTransform(v); }
    // The container this object is in, null off the display list; borrowed (take a reference
    // to keep it across a change of the tree).
    [[nodiscard]] DisplayObjectContainer* parent() const { return velGetParent(); }
    // The stage this object is on, null off the list; typed as the stage when the caller
    // includes velum/stage/Stage.h.
    template<class S = Stage>
    [[nodiscard]] S* stage()
    {
        return static_cast<S*>(velGetStage());
    }

    // The mask object last assigned; read back directly.
    kiln::Ref<DisplayObject> mask;

    // ---- framework internals: the native twin, the event path through the tree and the
    // searches the stage makes. The display list, the stage and the native bridge use these;
    // programs use the members above.
    // @cond INTERNAL
    // The native display object; set by the constructor, never replaced.
    const kiln::Dynamic velHandle;
    // The native object's id (0 when the native module has none), used to map the ids of
    // native input records back to objects.
    const int velID;

    // Appends this object when the native hit test of its own content holds `point`;
    // containers go on with their children.
    virtual void velGetObjectsUnderPoint(const kiln::Ref<geom::Point>& point,
                                         std::vector<kiln::Ref<DisplayObject>>& result);
    // Appends this object when it is interactive, then asks the parent: the object and its
    // interactive ancestors, nearest first, ending with the root.
    virtual void velGetInteractiveObjectStack(std::vector<kiln::Ref<InteractiveObject>>& stack);

    void velDrawToSurface(const kiln::Dynamic& surface, const kiln::Ref<geom::Matrix>& matrix,
                          const kiln::Ref<geom::ColorTransform>& colorTransform, const kiln::Dynamic& blendMode,
                          const kiln::Ref<geom::Rectangle>& clipRect, bool smoothing) override;

    // ---- events
    // Dispatch on this object only: the target becomes this object unless set, the current
    // target always.
    virtual bool velDispatchEvent(const kiln::Ref<events::Event>& event);
    // Delivery to a whole subtree (frame events); here, this object alone.
    virtual void velBroadcast(const kiln::Ref<events::Event>& event);
    // The three-phase path of input events: capture at the interactive ancestors from the root
    // down, then this object, then (for a bubbling event) the ancestors from the nearest up.
    // The path is fixed before any listener runs. The caller sets the target.
    virtual void velFireEvent(const kiln::Ref<events::Event>& event);
    // "added" (when `object` is this one) and "addedToStage" (when `onStage`); containers pass
    // the call on to their children.
    virtual void velOnAdded(DisplayObject* object, bool onStage);
    virtual void velOnRemoved(DisplayObject* object, bool wasOnStage);

    // Null here; interactive objects answer themselves.
    [[nodiscard]] virtual InteractiveObject* velAsInteractiveObject() { return nullptr; }
    // This object when `id` is its native id, else null; containers search their children.
    [[nodiscard]] virtual DisplayObject* velFindByID(int id);

    static void velStaticInit();
    // @endcond

private:
    friend class DisplayObjectContainer;
    friend class Stage;
    friend class geom::Transform;

    // Observing back link: the container owns this object through its child list, never the
    // reverse. Being weak, it reads null once the container has died, whatever the path.
    kiln::Weak<DisplayObjectContainer> velParent;
    kiln::Ref<geom::Rectangle> velScrollRect;
    kiln::Ref<geom::Rectangle> velScale9Grid;
    kiln::Ref<kiln::Array> velFilters;
    kiln::Ref<Graphics> velGraphicsCache;

protected:
    // What the public properties above do, as overridable steps for subclasses (the stage answers
    // itself as its own stage, for one). Users call the forwards; the display list, the
    // transform view and the stage call these.
    // ---- native properties: the value goes to or comes from the native twin as it is;
    // numbers read 0 and flags false when the native module answers null; setters return
    // what they were given.
    virtual double velSetX(double value);
    [[nodiscard]] virtual double velGetX() const;
    virtual double velSetY(double value);
    [[nodiscard]] virtual double velGetY() const;
    virtual double velSetScaleX(double value);
    [[nodiscard]] virtual double velGetScaleX() const;
    virtual double velSetScaleY(double value);
    [[nodiscard]] virtual double velGetScaleY() const;
    virtual double velSetRotation(double value);
    [[nodiscard]] virtual double velGetRotation() const;
    virtual double velSetWidth(double value);
    [[nodiscard]] virtual double velGetWidth() const;
    virtual double velSetHeight(double value);
    [[nodiscard]] virtual double velGetHeight() const;
    virtual double velSetAlpha(double value);
    [[nodiscard]] virtual double velGetAlpha() const;
    virtual bool velSetVisible(bool value);
    [[nodiscard]] virtual bool velGetVisible() const;
    virtual bool velSetCacheAsBitmap(bool value);
    [[nodiscard]] virtual bool velGetCacheAsBitmap() const;
    virtual bool velSetPedanticBitmapCaching(bool value);
    [[nodiscard]] virtual bool velGetPedanticBitmapCaching() const;
    [[nodiscard]] virtual double velGetMouseX() const;
    [[nodiscard]] virtual double velGetMouseY() const;
    // The name lives in the native object only; a null answer reads as "".
    virtual std::string velSetName(const std::string& value);
    [[nodiscard]] virtual std::string velGetName() const;
    virtual BlendMode velSetBlendMode(BlendMode value);
    [[nodiscard]] virtual BlendMode velGetBlendMode() const;
    // No snapping rule (nullopt) is sent as index 0.
    virtual std::optional<PixelSnapping> velSetPixelSnapping(std::optional<PixelSnapping> value);
    [[nodiscard]] virtual PixelSnapping velGetPixelSnapping() const;
    // The background colour 0xRRGGBB, or null for none. The native module reports a colour
    // with bit 0x1000000 set; a null value is sent as 0.
    virtual kiln::Dynamic velSetBG(const kiln::Dynamic& value);
    [[nodiscard]] virtual kiln::Dynamic velGetBG() const;

    // ---- properties kept as private copies: the setter copies its argument, the getter hands
    // out another copy, so neither side's later changes reach the other.
    virtual kiln::Ref<geom::Rectangle> velSetScrollRect(const kiln::Ref<geom::Rectangle>& value);
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> velGetScrollRect() const;
    virtual kiln::Ref<geom::Rectangle> velSetScale9Grid(const kiln::Ref<geom::Rectangle>& value);
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> velGetScale9Grid() const;
    // Each filter is copied with its `clone`. A filter that cannot be cloned raises; the copies
    // made until then are kept and the native module is not told.
    virtual kiln::Ref<kiln::Array> velSetFilters(const kiln::Ref<kiln::Array>& value);
    // Never null: an empty array when no filters are set.
    [[nodiscard]] virtual kiln::Ref<kiln::Array> velGetFilters() const;

    // The mask object (or null), kept in `mask` and handed to the native module by handle.
    virtual kiln::Ref<DisplayObject> velSetMask(const kiln::Ref<DisplayObject>& value);
    // The vector drawing surface, made on first use and the same object afterwards.
    [[nodiscard]] virtual kiln::Ref<Graphics> velGetGraphics();
    // A new view on this object's matrix and colour transform on every read. Setting copies
    // the given view's matrix and then its colour transform onto this object.
    [[nodiscard]] virtual kiln::Ref<geom::Transform> velGetTransform();
    virtual kiln::Ref<geom::Transform> velSetTransform(const kiln::Ref<geom::Transform>& value);

    // ---- the tree
    // The container this object is in, null off the list; borrowed for the caller's use (take a
    // reference to keep it across a call that may change the tree).
    [[nodiscard]] virtual DisplayObjectContainer* velGetParent() const;
    // The only writer of the parent link; containers call it from their add and remove
    // operations. Moving between two containers sends no notification; leaving one sends
    // "removed" (and "removedFromStage" when it was on the stage), joining one from nowhere
    // sends "added" (and "addedToStage").
    virtual DisplayObjectContainer* velSetParent(DisplayObjectContainer* newParent);
    // The stage this object is on: the parent's stage, null off the list. The stage answers
    // itself. Borrowed: the stage outlives the display list.
    [[nodiscard]] virtual DisplayObjectContainer* velGetStage();

    // ---- the native geometry, as fresh objects the native module fills in
    [[nodiscard]] virtual kiln::Ref<geom::Matrix> velGetMatrix();
    [[nodiscard]] virtual kiln::Ref<geom::Matrix> velGetConcatenatedMatrix();
    virtual void velSetMatrix(const kiln::Ref<geom::Matrix>& matrix);
    [[nodiscard]] virtual kiln::Ref<geom::ColorTransform> velGetColorTransform();
    [[nodiscard]] virtual kiln::Ref<geom::ColorTransform> velGetConcatenatedColorTransform();
    virtual void velSetColorTransform(const kiln::Ref<geom::ColorTransform>& colorTransform);
    [[nodiscard]] virtual kiln::Ref<geom::Rectangle> velGetPixelBounds();

    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_create_display_object;
    static inline velum::Primitive vel_display_object_get_graphics;
    static inline velum::Primitive vel_display_object_draw_to_surface;
    static inline velum::Primitive vel_display_object_get_id;
    static inline velum::Primitive vel_display_object_get_x;
    static inline velum::Primitive vel_display_object_set_x;
    static inline velum::Primitive vel_display_object_get_y;
    static inline velum::Primitive vel_display_object_set_y;
    static inline velum::Primitive vel_display_object_get_scale_x;
    static inline velum::Primitive vel_display_object_set_scale_x;
    static inline velum::Primitive vel_display_object_get_scale_y;
    static inline velum::Primitive vel_display_object_set_scale_y;
    static inline velum::Primitive vel_display_object_get_mouse_x;
    static inline velum::Primitive vel_display_object_get_mouse_y;
    static inline velum::Primitive vel_display_object_get_rotation;
    static inline velum::Primitive vel_display_object_set_rotation;
    static inline velum::Primitive vel_display_object_get_bg;
    static inline velum::Primitive vel_display_object_set_bg;
    static inline velum::Primitive vel_display_object_get_name;
    static inline velum::Primitive vel_display_object_set_name;
    static inline velum::Primitive vel_display_object_get_width;
    static inline velum::Primitive vel_display_object_set_width;
    static inline velum::Primitive vel_display_object_get_height;
    static inline velum::Primitive vel_display_object_set_height;
    static inline velum::Primitive vel_display_object_get_alpha;
    static inline velum::Primitive vel_display_object_set_alpha;
    static inline velum::Primitive vel_display_object_get_blend_mode;
    static inline velum::Primitive vel_display_object_set_blend_mode;
    static inline velum::Primitive vel_display_object_get_cache_as_bitmap;
    static inline velum::Primitive vel_display_object_set_cache_as_bitmap;
    static inline velum::Primitive vel_display_object_get_pedantic_bitmap_caching;
    static inline velum::Primitive vel_display_object_set_pedantic_bitmap_caching;
    static inline velum::Primitive vel_display_object_get_pixel_snapping;
    static inline velum::Primitive vel_display_object_set_pixel_snapping;
    static inline velum::Primitive vel_display_object_get_visible;
    static inline velum::Primitive vel_display_object_set_visible;
    static inline velum::Primitive vel_display_object_set_filters;
    static inline velum::Primitive vel_display_object_global_to_local;
    static inline velum::Primitive vel_display_object_local_to_global;
    static inline velum::Primitive vel_display_object_set_scale9_grid;
    static inline velum::Primitive vel_display_object_set_scroll_rect;
    static inline velum::Primitive vel_display_object_set_mask;
    static inline velum::Primitive vel_display_object_set_matrix;
    static inline velum::Primitive vel_display_object_get_matrix;
    static inline velum::Primitive vel_display_object_get_color_transform;
    static inline velum::Primitive vel_display_object_set_color_transform;
    static inline velum::Primitive vel_display_object_get_pixel_bounds;
    static inline velum::Primitive vel_display_object_get_bounds;
    static inline velum::Primitive vel_display_object_hit_test_point;
};

} // namespace velum::display
