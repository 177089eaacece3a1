/*
 * Checks the wrapper around one native display object. Construction names the object from its type
 * and native id. Setters and getters forward each property to a vel_display_object_* call.
 * Rectangles, filter lists, transforms and points are copied so callers never share them with the
 * object. Each test resets the recorded calls, runs one operation, and checks the call text and
 * arguments. Fake::arg(i, j) fetches argument j of recorded call i, which lets tests compare
 * object identity across calls as well as text. Later tests cover bounds, hit testing, drawing and
 * id lookup.
 */
#include "velum/display/DisplayObject.h"

#include "velum/display/BlendMode.h"
#include "velum/display/Graphics.h"
#include "velum/display/PixelSnapping.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/geom/Transform.h"
#include "tests/unit/display/DisplaySupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using kiln::Ref;
using velum::display::BlendMode;
using velum::display::DisplayObject;
using velum::display::PixelSnapping;
using velum::geom::Rectangle;
using velum::test::DisplayTest;
using velum::test::Fake;
using velum::test::handleText;
using velum::test::makeLeaf;
using velum::test::raisedBy;
using Calls = std::vector<std::string>;

// A filter that can be copied, as the filter classes usable in a filter list are.
class CopyableFilter : public velum::filters::BitmapFilter {
public:
    explicit CopyableFilter(std::string type)
        : BitmapFilter(std::move(type))
    {
    }
    // Returns a new filter of the same type, which is what lets a filter list holding it be
    // copied.
    [[nodiscard]] Ref<BitmapFilter> clone() const override { return kiln::make<CopyableFilter>(type); }
};

class DisplayObjectTest : public DisplayTest { };

TEST_F(DisplayObjectTest, IsNamedAfterItsTypeAndNativeId)
{
    struct Case {
        Dynamic nativeId;
        const char* type;
        const char* name;
    };
    // A null native id falls back to 0, so the name becomes "Shape 0".
    const std::vector<Case> cases = {{12, "Sprite", "Sprite 12"}, {7, "Bitmap", "Bitmap 7"}, {Dynamic(), "Shape", "Shape 0"}};
    for (const Case& c : cases) {
        int handleId = 0;
        // newHandle reports through handleId the number that appears in the handle's text as "#n".
        Dynamic handle = Fake::newHandle(&handleId);
        Fake::reset();
        Fake::setResult("vel_display_object_get_id", c.nativeId);
        auto object = kiln::make<DisplayObject>(handle, c.type);
        std::string h = "#" + std::to_string(handleId);
        // Construction reads the native id first, then writes the name built as the type, a space
        // and the id.
        EXPECT_EQ(Fake::calls(), (Calls {"vel_display_object_get_id(" + h + ")",
                                         "vel_display_object_set_name(" + h + ", \"" + c.name + "\")"}));
        // velID takes the native id as an int, which is 0 for a null id.
        EXPECT_EQ(object->velID, c.nativeId.toInt());
    }
}

TEST_F(DisplayObjectTest, SettersSendTheValueUnchangedAndReturnIt)
{
    auto object = makeLeaf();
    std::string h = handleText(*object);
    struct Case {
        std::function<Dynamic(DisplayObject&)> set;
        Dynamic returned;
        std::string call;
    };
    // Each setter sends the value as given, without clamping or wrapping: rotation 450 stays 450
    // and alpha 1.5 stays 1.5. Enumerations are sent as their integer index, so HARDLIGHT is 13
    // and ALWAYS is 2. An empty pixel snapping and a null background are both sent as 0, and
    // 0x123456 appears in decimal as 1193046.
    const std::vector<Case> cases = {
        {[](DisplayObject& o) { return Dynamic(o.setX(10.5)); }, 10.5, "vel_display_object_set_x(" + h + ", 10.5)"},
        {[](DisplayObject& o) { return Dynamic(o.setY(-3.0)); }, -3.0, "vel_display_object_set_y(" + h + ", -3)"},
        {[](DisplayObject& o) { return Dynamic(o.setScaleX(2.0)); }, 2.0, "vel_display_object_set_scale_x(" + h + ", 2)"},
        {[](DisplayObject& o) { return Dynamic(o.setScaleY(0.25)); }, 0.25, "vel_display_object_set_scale_y(" + h + ", 0.25)"},
        {[](DisplayObject& o) { return Dynamic(o.setRotation(450.0)); }, 450.0, "vel_display_object_set_rotation(" + h + ", 450)"},
        {[](DisplayObject& o) { return Dynamic(o.setWidth(80.0)); }, 80.0, "vel_display_object_set_width(" + h + ", 80)"},
        {[](DisplayObject& o) { return Dynamic(o.setHeight(60.0)); }, 60.0, "vel_display_object_set_height(" + h + ", 60)"},
        {[](DisplayObject& o) { return Dynamic(o.setAlpha(1.5)); }, 1.5, "vel_display_object_set_alpha(" + h + ", 1.5)"},
        {[](DisplayObject& o) { return Dynamic(o.setVisible(false)); }, false, "vel_display_object_set_visible(" + h + ", false)"},
        {[](DisplayObject& o) { return Dynamic(o.setCacheAsBitmap(true)); }, true,
         "vel_display_object_set_cache_as_bitmap(" + h + ", true)"},
        {[](DisplayObject& o) { return Dynamic(o.setPedanticBitmapCaching(true)); }, true,
         "vel_display_object_set_pedantic_bitmap_caching(" + h + ", true)"},
        {[](DisplayObject& o) { return Dynamic(o.setName("hero")); }, "hero", "vel_display_object_set_name(" + h + ", \"hero\")"},
        {[](DisplayObject& o) { return Dynamic(int(o.setBlendMode(BlendMode::HARDLIGHT))); }, 13,
         "vel_display_object_set_blend_mode(" + h + ", 13)"},
        {[](DisplayObject& o) { return Dynamic(int(*o.setPixelSnapping(PixelSnapping::ALWAYS))); }, 2,
         "vel_display_object_set_pixel_snapping(" + h + ", 2)"},
        {[](DisplayObject& o) { return Dynamic(o.setPixelSnapping(std::nullopt).has_value()); }, false,
         "vel_display_object_set_pixel_snapping(" + h + ", 0)"},
        {[](DisplayObject& o) { return o.setOpaqueBackground(0x123456); }, 0x123456, "vel_display_object_set_bg(" + h + ", 1193046)"},
        {[](DisplayObject& o) { return o.setOpaqueBackground(Dynamic()); }, Dynamic(), "vel_display_object_set_bg(" + h + ", 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Fake::reset();
        // The setter returns the value passed in, not a value read back from the native side.
        EXPECT_EQ(c.set(*object), c.returned);
        // Each setter makes exactly one native call and no read.
        EXPECT_EQ(Fake::calls(), Calls {c.call});
    }
}

TEST_F(DisplayObjectTest, GettersReadTheNativeValueWithNullAsZeroOrFalse)
{
    auto object = makeLeaf();
    struct Case {
        const char* primitive;
        std::function<Dynamic(const DisplayObject&)> get;
        Dynamic native;
        Dynamic expected;
    };
    // A null answer becomes 0, false, the empty string or NORMAL, depending on the property's
    // type. toString reads the name just as name does. The background answer carries a flag bit
    // 0x1000000 above the 24-bit colour. So 0x1FF8800 yields 0xFF8800, 0x1000000 yields colour 0,
    // and a value without the flag, or null, yields null.
    const std::vector<Case> cases = {
        {"vel_display_object_get_x", [](const DisplayObject& o) { return Dynamic(o.x()); }, 4.5, 4.5},
        {"vel_display_object_get_x", [](const DisplayObject& o) { return Dynamic(o.x()); }, Dynamic(), 0.0},
        {"vel_display_object_get_y", [](const DisplayObject& o) { return Dynamic(o.y()); }, 7, 7.0},
        {"vel_display_object_get_scale_x", [](const DisplayObject& o) { return Dynamic(o.scaleX()); }, 2.0, 2.0},
        {"vel_display_object_get_scale_y", [](const DisplayObject& o) { return Dynamic(o.scaleY()); }, Dynamic(), 0.0},
        {"vel_display_object_get_rotation", [](const DisplayObject& o) { return Dynamic(o.rotation()); }, 90.0, 90.0},
        {"vel_display_object_get_width", [](const DisplayObject& o) { return Dynamic(o.width()); }, 120.0, 120.0},
        {"vel_display_object_get_height", [](const DisplayObject& o) { return Dynamic(o.height()); }, Dynamic(), 0.0},
        {"vel_display_object_get_alpha", [](const DisplayObject& o) { return Dynamic(o.alpha()); }, 0.5, 0.5},
        {"vel_display_object_get_mouse_x", [](const DisplayObject& o) { return Dynamic(o.mouseX()); }, -2.5, -2.5},
        {"vel_display_object_get_mouse_y", [](const DisplayObject& o) { return Dynamic(o.mouseY()); }, 3.0, 3.0},
        {"vel_display_object_get_visible", [](const DisplayObject& o) { return Dynamic(o.visible()); }, true, true},
        {"vel_display_object_get_visible", [](const DisplayObject& o) { return Dynamic(o.visible()); }, Dynamic(), false},
        {"vel_display_object_get_cache_as_bitmap", [](const DisplayObject& o) { return Dynamic(o.cacheAsBitmap()); }, true, true},
        {"vel_display_object_get_pedantic_bitmap_caching",
         [](const DisplayObject& o) { return Dynamic(o.pedanticBitmapCaching()); }, Dynamic(), false},
        {"vel_display_object_get_name", [](const DisplayObject& o) { return Dynamic(o.name()); }, "hero", "hero"},
        {"vel_display_object_get_name", [](const DisplayObject& o) { return Dynamic(o.toString()); }, "hero", "hero"},
        {"vel_display_object_get_name", [](const DisplayObject& o) { return Dynamic(o.name()); }, Dynamic(), ""},
        {"vel_display_object_get_blend_mode", [](const DisplayObject& o) { return Dynamic(int(o.blendMode())); }, 5,
         int(BlendMode::DARKEN)},
        {"vel_display_object_get_blend_mode", [](const DisplayObject& o) { return Dynamic(int(o.blendMode())); }, Dynamic(),
         int(BlendMode::NORMAL)},
        {"vel_display_object_get_pixel_snapping", [](const DisplayObject& o) { return Dynamic(int(o.pixelSnapping())); }, 1,
         int(PixelSnapping::AUTO)},
        {"vel_display_object_get_bg", [](const DisplayObject& o) { return o.opaqueBackground(); }, 0x1FF8800, 0xFF8800},
        {"vel_display_object_get_bg", [](const DisplayObject& o) { return o.opaqueBackground(); }, 0x1000000, 0},
        {"vel_display_object_get_bg", [](const DisplayObject& o) { return o.opaqueBackground(); }, 0xFF8800, Dynamic()},
        {"vel_display_object_get_bg", [](const DisplayObject& o) { return o.opaqueBackground(); }, Dynamic(), Dynamic()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.primitive) + " answering " + c.native.toString());
        Fake::reset();
        Fake::setResult(c.primitive, c.native);
        EXPECT_EQ(c.get(*object), c.expected);
        // Each getter makes exactly one native read, with no cached value.
        EXPECT_EQ(Fake::calls(), Calls {std::string(c.primitive) + "(" + handleText(*object) + ")"});
    }
}

TEST_F(DisplayObjectTest, EnumerationsAreNamedInIndexOrder)
{
    EXPECT_STREQ(toString(BlendMode::NORMAL), "NORMAL");
    EXPECT_STREQ(toString(BlendMode::DIFFERENCE), "DIFFERENCE");
    EXPECT_STREQ(toString(BlendMode::HARDLIGHT), "HARDLIGHT");
    // An index past the last name, or a negative one, gives an empty string and does not fail.
    EXPECT_STREQ(toString(static_cast<BlendMode>(14)), "");
    EXPECT_STREQ(toString(PixelSnapping::NEVER), "NEVER");
    EXPECT_STREQ(toString(PixelSnapping::ALWAYS), "ALWAYS");
    EXPECT_STREQ(toString(static_cast<PixelSnapping>(-1)), "");
}

// scrollRect and scale9Grid keep private copies the same way.
struct RectangleProperty {
    const char* primitive;
    // Member-function pointers let one loop body test both rectangle properties.
    Ref<Rectangle> (DisplayObject::*set)(const Ref<Rectangle>&);
    Ref<Rectangle> (DisplayObject::*get)() const;
};

TEST_F(DisplayObjectTest, RectanglePropertiesAreCopiedOnTheWayInAndOut)
{
    const std::vector<RectangleProperty> properties = {
        {"vel_display_object_set_scroll_rect", &DisplayObject::setScrollRect, &DisplayObject::scrollRect},
        {"vel_display_object_set_scale9_grid", &DisplayObject::setScale9Grid, &DisplayObject::scale9Grid},
    };
    for (const RectangleProperty& p : properties) {
        SCOPED_TRACE(p.primitive);
        auto object = makeLeaf();
        std::string h = handleText(*object);
        Fake::reset();
        auto given = kiln::make<Rectangle>(1, 2, 30, 40);
        // The setter returns the caller's own rectangle.
        EXPECT_EQ(((*object).*p.set)(given), given);
        // Changing the caller's rectangle afterwards must not reach the stored value; the width-30
        // checks below confirm this.
        given->width = 99;

        Ref<Rectangle> first = ((*object).*p.get)();
        Ref<Rectangle> second = ((*object).*p.get)();
        ASSERT_TRUE(first && second);
        // Each read returns a new copy, distinct from the previous read and from the input.
        EXPECT_NE(first, second);
        EXPECT_NE(first, given);
        EXPECT_TRUE(first->equals(kiln::make<Rectangle>(1, 2, 30, 40)));
        // Changing a returned copy leaves the stored rectangle as it was.
        first->x = -5;
        EXPECT_TRUE(((*object).*p.get)()->equals(second));

        // What the native module received is the stored copy, not the caller's rectangle.
        ASSERT_EQ(Fake::calls().size(), 1u);
        auto* sent = Fake::arg(0, 1).as<Rectangle>();
        ASSERT_NE(sent, nullptr);
        // The sent rectangle is the object's own copy, still 30 wide after the caller's rectangle
        // was changed to 99.
        EXPECT_NE(sent, given.get());
        EXPECT_EQ(sent->width, 30);

        Fake::reset();
        // Null clears the property, is sent as null, and reads back as null.
        EXPECT_EQ(((*object).*p.set)(nullptr), nullptr);
        EXPECT_EQ(((*object).*p.get)(), nullptr);
        EXPECT_EQ(Fake::calls(), Calls {std::string(p.primitive) + "(" + h + ", null)"});
    }
}

TEST_F(DisplayObjectTest, FiltersAreClonedOnTheWayInAndOut)
{
    auto object = makeLeaf();
    std::string h = handleText(*object);
    // With no filters set, the getter gives an empty array, not null.
    ASSERT_TRUE(object->filters());
    EXPECT_TRUE(object->filters()->items.empty());

    auto glow = kiln::make<CopyableFilter>("glow");
    auto list = kiln::make<kiln::Array>(std::vector<Dynamic> {Dynamic(glow)});
    Fake::reset();
    // setFilters returns the caller's list itself.
    EXPECT_EQ(object->setFilters(list), list);
    ASSERT_EQ(Fake::calls().size(), 1u);
    auto* sent = Fake::arg(0, 1).as<kiln::Array>();
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->items.size(), 1u);
    // The native side receives a clone, not the caller's filter.
    EXPECT_NE(sent->items[0].asObject(), glow.get());

    Ref<kiln::Array> read = object->filters();
    ASSERT_EQ(read->items.size(), 1u);
    auto* copy = read->items[0].as<velum::filters::BitmapFilter>();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, glow.get());
    // Reading clones again, so the result differs from both the caller's filter and the one that
    // was sent.
    EXPECT_NE(copy, sent->items[0].asObject());
    EXPECT_EQ(copy->type, "glow");

    Fake::reset();
    // Null is sent as null and afterwards reads back as an empty list.
    object->setFilters(nullptr);
    EXPECT_EQ(Fake::calls(), Calls {"vel_display_object_set_filters(" + h + ", null)"});
    EXPECT_TRUE(object->filters()->items.empty());
}

TEST_F(DisplayObjectTest, AFilterThatCannotBeClonedKeepsThePartialCopyAndTellsNothing)
{
    auto object = makeLeaf();
    // The middle entry is a plain BitmapFilter, whose clone raises.
    auto list = kiln::make<kiln::Array>(std::vector<Dynamic> {
        Dynamic(kiln::make<CopyableFilter>("blur")), Dynamic(kiln::make<velum::filters::BitmapFilter>("plain")),
        Dynamic(kiln::make<CopyableFilter>("glow"))});
    Fake::reset();
    // Copying stops at the failing filter. blur has already been stored, glow never is, and no
    // native call is made.
    EXPECT_EQ(raisedBy([&] { object->setFilters(list); }), "string: clone not implemented");
    EXPECT_TRUE(Fake::calls().empty());
    Ref<kiln::Array> kept = object->filters();
    ASSERT_EQ(kept->items.size(), 1u);
    EXPECT_EQ(kept->items[0].as<velum::filters::BitmapFilter>()->type, "blur");
}

TEST_F(DisplayObjectTest, MaskIsStoredAndSentByHandle)
{
    auto object = makeLeaf();
    auto shape = makeLeaf();
    Fake::reset();
    EXPECT_EQ(object->setMask(shape), shape);
    // mask is a public field holding the same object, not a copy.
    EXPECT_EQ(object->mask, shape);
    object->setMask(nullptr);
    EXPECT_EQ(object->mask, nullptr);
    // The mask is sent by its handle, and clearing it sends null.
    EXPECT_EQ(Fake::calls(), (Calls {"vel_display_object_set_mask(" + handleText(*object) + ", " + handleText(*shape) + ")",
                                     "vel_display_object_set_mask(" + handleText(*object) + ", null)"}));
}

TEST_F(DisplayObjectTest, GraphicsIsMadeOnceOnFirstUse)
{
    auto object = makeLeaf();
    Fake::reset();
    Ref<velum::display::Graphics> first = object->graphics();
    Ref<velum::display::Graphics> second = object->graphics();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Only the first call reaches the native side; the second returns the same wrapper.
    EXPECT_EQ(Fake::calls(), Calls {"vel_display_object_get_graphics(" + handleText(*object) + ")"});
    // The wrapper holds the native graphics handle the module answered, not the object's own.
    EXPECT_TRUE(first->velHandle.isObject());
    EXPECT_NE(first->velHandle.asObject(), object->velHandle.asObject());
}

TEST_F(DisplayObjectTest, NativeGeometryIsReadIntoFreshDefaultObjects)
{
    auto object = makeLeaf();
    std::string h = handleText(*object);
    // These are the printed forms of default-constructed values: the identity matrix, the neutral
    // colour transform and the empty rectangle. The native side is given these to fill.
    const std::string identity = "{a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0}";
    const std::string neutral = "{redMultiplier: 1, greenMultiplier: 1, blueMultiplier: 1, alphaMultiplier: 1, "
                                "redOffset: 0, greenOffset: 0, blueOffset: 0, alphaOffset: 0}";
    Fake::reset();
    Ref<velum::geom::Matrix> local = object->transform()->matrix();
    Ref<velum::geom::Matrix> global = object->transform()->concatenatedMatrix();
    (void)object->transform()->colorTransform();
    (void)object->transform()->concatenatedColorTransform();
    (void)object->transform()->pixelBounds();
    EXPECT_NE(local, global);
    // The trailing flag picks the local (false) or the concatenated (true) value. Pixel bounds
    // take no flag.
    EXPECT_EQ(Fake::calls(), (Calls {
                                 "vel_display_object_get_matrix(" + h + ", " + identity + ", false)",
                                 "vel_display_object_get_matrix(" + h + ", " + identity + ", true)",
                                 "vel_display_object_get_color_transform(" + h + ", " + neutral + ", false)",
                                 "vel_display_object_get_color_transform(" + h + ", " + neutral + ", true)",
                                 "vel_display_object_get_pixel_bounds(" + h + ", {x: 0, y: 0, width: 0, height: 0})",
                             }));
    // The objects handed to the module are the ones returned.
    EXPECT_EQ(Fake::arg(0, 1).asObject(), local.get());
}

TEST_F(DisplayObjectTest, TransformIsANewViewOnEveryReadAndAssigningCopiesMatrixThenColour)
{
    auto object = makeLeaf();
    auto other = makeLeaf();
    Ref<velum::geom::Transform> first = object->transform();
    Ref<velum::geom::Transform> second = object->transform();
    // Each read builds a new Transform, and every one is bound to the same object through velObj.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->velObj, object);
    EXPECT_EQ(second->velObj, object);

    Fake::reset();
    Ref<velum::geom::Transform> view = other->transform();
    // Assigning a transform reads the other object's matrix and writes it to this object. It then
    // does the same for the colour transform, in that order.
    EXPECT_EQ(object->setTransform(view), view);
    std::vector<std::string> names = Fake::names();
    EXPECT_EQ(names, (Calls {"vel_display_object_get_matrix", "vel_display_object_set_matrix",
                             "vel_display_object_get_color_transform", "vel_display_object_set_color_transform"}));
    Calls calls = Fake::calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].rfind("vel_display_object_get_matrix(" + handleText(*other) + ",", 0), 0u);
    EXPECT_EQ(calls[1].rfind("vel_display_object_set_matrix(" + handleText(*object) + ",", 0), 0u);
    // The matrix read from the other object is the one written to this one.
    EXPECT_EQ(Fake::arg(0, 1).asObject(), Fake::arg(1, 1).asObject());
    // The colour transform is passed directly from the read to the write, just as the matrix is.
    EXPECT_EQ(Fake::arg(2, 1).asObject(), Fake::arg(3, 1).asObject());
}

TEST_F(DisplayObjectTest, PointConversionsWorkOnACopy)
{
    auto object = makeLeaf();
    std::string h = handleText(*object);
    auto point = kiln::make<velum::geom::Point>(3, 4);
    Fake::reset();
    Ref<velum::geom::Point> global = object->localToGlobal(point);
    Ref<velum::geom::Point> local = object->globalToLocal(point);
    EXPECT_NE(global, point);
    EXPECT_NE(local, point);
    // Each conversion returns a new point, the same object handed to the module. The input point
    // is sent as 3, 4 and is not modified.
    EXPECT_EQ(Fake::arg(0, 1).asObject(), global.get());
    EXPECT_EQ(Fake::arg(1, 1).asObject(), local.get());
    EXPECT_EQ(Fake::calls(), (Calls {"vel_display_object_local_to_global(" + h + ", {x: 3, y: 4})",
                                     "vel_display_object_global_to_local(" + h + ", {x: 3, y: 4})"}));
}

TEST_F(DisplayObjectTest, BoundsAndHitTestsPassTheirFlags)
{
    auto object = makeLeaf();
    auto space = makeLeaf();
    std::string h = handleText(*object);
    Fake::reset();
    (void)object->getBounds(space.get());
    (void)object->getRect(space.get());
    // getBounds passes true as its last flag and getRect passes false. Both send the target
    // space's handle and an empty rectangle to fill.
    Fake::pushResult("vel_display_object_hit_test_point", true);
    EXPECT_TRUE(object->hitTestPoint(5, 6));
    // A numeric 0 answer counts as false.
    Fake::pushResult("vel_display_object_hit_test_point", 0);
    EXPECT_FALSE(object->hitTestPoint(5, 6, true));
    // No answer is queued for this call, so the default answer reads as false.
    EXPECT_FALSE(object->hitTestPoint(7, 8));
    std::vector<Ref<DisplayObject>> under;
    Fake::pushResult("vel_display_object_hit_test_point", 1);
    // velGetObjectsUnderPoint sends the shape flag as true and the last flag as false, where
    // hitTestPoint sends true. It appends the object only when the hit test passes, so only the
    // first point adds it.
    object->velGetObjectsUnderPoint(kiln::make<velum::geom::Point>(1.5, 2), under);
    object->velGetObjectsUnderPoint(kiln::make<velum::geom::Point>(9, 9), under);
    EXPECT_EQ(under, std::vector<Ref<DisplayObject>> {object});
    const std::string empty = "{x: 0, y: 0, width: 0, height: 0}";
    EXPECT_EQ(Fake::calls(), (Calls {
                                 "vel_display_object_get_bounds(" + h + ", " + handleText(*space) + ", " + empty + ", true)",
                                 "vel_display_object_get_bounds(" + h + ", " + handleText(*space) + ", " + empty + ", false)",
                                 "vel_display_object_hit_test_point(" + h + ", 5, 6, false, true)",
                                 "vel_display_object_hit_test_point(" + h + ", 5, 6, true, true)",
                                 "vel_display_object_hit_test_point(" + h + ", 7, 8, false, true)",
                                 "vel_display_object_hit_test_point(" + h + ", 1.5, 2, true, false)",
                                 "vel_display_object_hit_test_point(" + h + ", 9, 9, true, false)",
                             }));
}

TEST_F(DisplayObjectTest, HitTestObjectNeedsBothObjectsInATree)
{
    auto root = kiln::make<velum::display::Sprite>();
    auto inside = makeLeaf();
    auto loose = makeLeaf();
    root->addChild(inside);
    Fake::reset();
    Fake::setResult("vel_display_object_get_width", 10.0);
    Fake::setResult("vel_display_object_get_height", 10.0);
    // An object outside any tree, or a null argument, gives false before any native read, even
    // though 10 by 10 sizes are set.
    EXPECT_FALSE(inside->hitTestObject(loose.get()));
    EXPECT_FALSE(loose->hitTestObject(inside.get()));
    EXPECT_FALSE(inside->hitTestObject(nullptr));
    EXPECT_TRUE(Fake::calls().empty());
}

TEST_F(DisplayObjectTest, HitTestObjectComparesBoxesAtTheRegistrationPoints)
{
    auto root = kiln::make<velum::display::Sprite>();
    auto a = makeLeaf();
    auto b = makeLeaf();
    root->addChild(a);
    root->addChild(b);
    // The fake fills no matrix, so both boxes sit at the origin; only their sizes differ.
    struct Case {
        double widthA, heightA, widthB, heightB;
        bool overlap;
    };
    // A zero width or height on either side means no overlap, even though both boxes sit at the
    // origin.
    const std::vector<Case> cases = {{10, 10, 5, 5, true}, {0, 10, 5, 5, false}, {10, 10, 5, 0, false}};
    for (const Case& c : cases) {
        Fake::reset();
        Fake::pushResult("vel_display_object_get_width", c.widthA);
        Fake::pushResult("vel_display_object_get_height", c.heightA);
        Fake::pushResult("vel_display_object_get_width", c.widthB);
        Fake::pushResult("vel_display_object_get_height", c.heightB);
        EXPECT_EQ(a->hitTestObject(b.get()), c.overlap);
        // Both concatenated matrices are read before any size, and then each object's width and
        // height are read in turn.
        EXPECT_EQ(Fake::names(), (Calls {"vel_display_object_get_matrix", "vel_display_object_get_matrix",
                                         "vel_display_object_get_width", "vel_display_object_get_height",
                                         "vel_display_object_get_width", "vel_display_object_get_height"}));
        // Concatenated matrices: this object's first, then the other's.
        EXPECT_EQ(Fake::arg(0, 0).asObject(), a->velHandle.asObject());
        EXPECT_EQ(Fake::arg(1, 0).asObject(), b->velHandle.asObject());
        // The third argument of the first matrix read is true, which asks for the concatenated
        // matrix.
        EXPECT_EQ(Fake::arg(0, 2), Dynamic(true));
    }
}

TEST_F(DisplayObjectTest, DrawsItselfWithoutTheSmoothingFlag)
{
    auto object = makeLeaf();
    Dynamic surface = Fake::newHandle();
    auto m = kiln::make<velum::geom::Matrix>(2, 0, 0, 2, 5, 6);
    Fake::reset();
    // The last true argument does not appear in the native call.
    object->velDrawToSurface(surface, m, nullptr, "multiply", nullptr, true);
    ASSERT_EQ(Fake::names(), Calls {"vel_display_object_draw_to_surface"});
    EXPECT_EQ(Fake::arg(0, 1).asObject(), surface.asObject());
    EXPECT_EQ(Fake::arg(0, 2).asObject(), m.get());
    Calls calls = Fake::calls();
    // The matrix is sent with its values, followed by the remaining three arguments in the order
    // given.
    EXPECT_EQ(calls[0].substr(calls[0].find("{")), "{a: 2, b: 0, c: 0, d: 2, tx: 5, ty: 6}, null, \"multiply\", null)");
}

TEST_F(DisplayObjectTest, FindsItselfByNativeId)
{
    auto object = makeLeaf();
    EXPECT_EQ(object->velFindByID(object->velID), object.get());
    // A leaf matches only its own id.
    EXPECT_EQ(object->velFindByID(object->velID + 1), nullptr);
    // A plain DisplayObject gives null when asked for itself as an interactive object.
    EXPECT_EQ(object->velAsInteractiveObject(), nullptr);
}

} // namespace
