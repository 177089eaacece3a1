// The display list against the real native module: what the framework sets is what it reads
// back, and the geometry the module computes for a small tree.
#include "velum/display/DisplayObject.h"
#include "velum/display/Graphics.h"
#include "velum/display/MovieClip.h"
#include "velum/display/Sprite.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/geom/Transform.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using kiln::Ref;
using velum::display::BlendMode;
using velum::display::DisplayObject;
using velum::display::PixelSnapping;
using velum::display::Sprite;
using velum::geom::Matrix;
using velum::geom::Point;
using velum::geom::Rectangle;

using DisplayModule = RealModule;

// Values as number text, with a zero of either sign written "0": the tests compare values,
// and which zero a matrix product leaves is not what they are about.
std::string number(double v) { return kiln::numberText(v + 0.0); }

// Lists the six entries in the order a b c d tx ty, so "2 0 0 1 21 24" means a scale of 2 along x,
// none along y, and a translation of (21, 24).
std::string text(const Matrix& m)
{
    return number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " + number(m.tx) + " " + number(m.ty);
}

// Lists x, y, width and height, in that order.
std::string text(const Rectangle& r) { return number(r.x) + " " + number(r.y) + " " + number(r.width) + " " + number(r.height); }

std::string text(const Point& p) { return number(p.x) + " " + number(p.y); }

// root (at 10, 20) > middle (at 5, 0, twice as wide) > leaf (at 3, 4).
struct Tree {
    // The three sprites are made by the member initialisers, so they exist before the constructor
    // body places them and links them into one chain.
    Ref<Sprite> root = kiln::make<Sprite>();
    Ref<Sprite> middle = kiln::make<Sprite>();
    Ref<Sprite> leaf = kiln::make<Sprite>();
    // Only middle is scaled, so any a of 2 in a concatenated matrix comes from it, and only root
    // and leaf move along y.
    Tree()
    {
        root->setX(10);
        root->setY(20);
        middle->setX(5);
        middle->setScaleX(2);
        leaf->setX(3);
        leaf->setY(4);
        root->addChild(middle);
        middle->addChild(leaf);
    }
};

// Every case runs on the same sprite in list order, setting one property and reading it straight
// back, so each read sees all earlier settings still in place.
TEST_F(DisplayModule, PropertiesRoundTripThroughTheNativeObject)
{
    auto sprite = kiln::make<Sprite>();
    struct Case {
        const char* name;
        std::function<void(Sprite&)> set;
        std::function<Dynamic(Sprite&)> get;
        Dynamic expected;
    };
    const std::vector<Case> cases = {
        {"x", [](Sprite& s) { s.setX(12.5); }, [](Sprite& s) { return Dynamic(s.x()); }, 12.5},
        {"y", [](Sprite& s) { s.setY(-3); }, [](Sprite& s) { return Dynamic(s.y()); }, -3.0},
        {"scaleX", [](Sprite& s) { s.setScaleX(2); }, [](Sprite& s) { return Dynamic(s.scaleX()); }, 2.0},
        {"scaleY", [](Sprite& s) { s.setScaleY(0.5); }, [](Sprite& s) { return Dynamic(s.scaleY()); }, 0.5},
        {"rotation", [](Sprite& s) { s.setRotation(45); }, [](Sprite& s) { return Dynamic(s.rotation()); }, 45.0},
        {"alpha", [](Sprite& s) { s.setAlpha(0.25); }, [](Sprite& s) { return Dynamic(s.alpha()); }, 0.25},
        {"visible", [](Sprite& s) { s.setVisible(false); }, [](Sprite& s) { return Dynamic(s.visible()); }, false},
        {"cacheAsBitmap", [](Sprite& s) { s.setCacheAsBitmap(true); }, [](Sprite& s) { return Dynamic(s.cacheAsBitmap()); },
         true},
        {"pedanticBitmapCaching", [](Sprite& s) { s.setPedanticBitmapCaching(true); },
         [](Sprite& s) { return Dynamic(s.pedanticBitmapCaching()); }, true},
        {"name", [](Sprite& s) { s.setName("hero"); }, [](Sprite& s) { return Dynamic(s.name()); }, "hero"},
        {"blendMode", [](Sprite& s) { s.setBlendMode(BlendMode::HARDLIGHT); },
         [](Sprite& s) { return Dynamic(int(s.blendMode())); }, int(BlendMode::HARDLIGHT)},
        {"pixelSnapping", [](Sprite& s) { s.setPixelSnapping(PixelSnapping::ALWAYS); },
         [](Sprite& s) { return Dynamic(int(s.pixelSnapping())); }, int(PixelSnapping::ALWAYS)},
        {"pixelSnapping none", [](Sprite& s) { s.setPixelSnapping(std::nullopt); },
         [](Sprite& s) { return Dynamic(int(s.pixelSnapping())); }, int(PixelSnapping::NEVER)},
        {"opaqueBackground", [](Sprite& s) { s.setOpaqueBackground(0xFF8800); },
         [](Sprite& s) { return s.opaqueBackground(); }, 0xFF8800},
        {"opaqueBackground black, asked for with the flag", [](Sprite& s) { s.setOpaqueBackground(0x1000000); },
         [](Sprite& s) { return s.opaqueBackground(); }, 0},
        {"opaqueBackground none", [](Sprite& s) { s.setOpaqueBackground(Dynamic()); },
         [](Sprite& s) { return s.opaqueBackground(); }, Dynamic()},
        {"mouseChildren", [](Sprite& s) { s.setMouseChildren(false); }, [](Sprite& s) { return Dynamic(s.mouseChildren()); },
         false},
        {"needsSoftKeyboard", [](Sprite& s) { s.setNeedsSoftKeyboard(true); },
         [](Sprite& s) { return Dynamic(s.needsSoftKeyboard()); }, true},
        {"moveForSoftKeyboard", [](Sprite& s) { s.setMoveForSoftKeyboard(true); },
         [](Sprite& s) { return Dynamic(s.moveForSoftKeyboard()); }, true},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case name, since the loop body is the
        // same for every property.
        SCOPED_TRACE(c.name);
        c.set(*sprite);
        // The getter wraps its value in Dynamic, so numbers, booleans, text and enum values cast
        // to int all compare against expected in the same way.
        EXPECT_EQ(c.get(*sprite), c.expected);
    }
}

// Both the sprite and the clip must get a positive id of their own, and a default name made of the
// class name, one space and that id, for example "Sprite 7" for id 7.
TEST_F(DisplayModule, ANewSpriteIsNamedAfterItsNativeId)
{
    auto sprite = kiln::make<Sprite>();
    auto clip = kiln::make<velum::display::MovieClip>();
    EXPECT_GT(sprite->velID, 0);
    EXPECT_NE(sprite->velID, clip->velID);
    EXPECT_EQ(sprite->name(), "Sprite " + std::to_string(sprite->velID));
    EXPECT_EQ(clip->name(), "MovieClip " + std::to_string(clip->velID));
}

// Each concatenated matrix is the object's own matrix followed by those of its ancestors up to
// root: for the leaf, x maps 3 to 2 × 3 + 5 = 11 in root, then 11 + 10 = 21, while y maps 4 to 4 +
// 0 + 20 = 24.
TEST_F(DisplayModule, MatricesOfAThreeLevelTree)
{
    Tree t;
    EXPECT_EQ(text(*t.leaf->transform()->matrix()), "1 0 0 1 3 4");
    EXPECT_EQ(text(*t.middle->transform()->matrix()), "2 0 0 1 5 0");
    EXPECT_EQ(text(*t.leaf->transform()->concatenatedMatrix()), "2 0 0 1 21 24");
    // Middle's own translation (5, 0) plus root's (10, 20) gives 15 20; root has no parent here,
    // so its concatenated matrix is its local one.
    EXPECT_EQ(text(*t.middle->transform()->concatenatedMatrix()), "2 0 0 1 15 20");
    EXPECT_EQ(text(*t.root->transform()->concatenatedMatrix()), "1 0 0 1 10 20");
}

TEST_F(DisplayModule, AMatrixReadIsASnapshotUntilAssignedBack)
{
    Tree t;
    // matrix() hands back a Matrix whose edits do not reach the sprite by themselves.
    Ref<Matrix> m = t.leaf->transform()->matrix();
    m->tx = 30;
    m->d = 3;
    // The edits to tx and d are not visible yet: the leaf is still at x 3.
    EXPECT_EQ(t.leaf->x(), 3);
    // Assigning the edited matrix back moves the leaf and sets its y scale from d.
    t.leaf->transform()->setMatrix(m);
    EXPECT_EQ(t.leaf->x(), 30);
    EXPECT_EQ(t.leaf->scaleY(), 3);
    // The leaf's new x of 30 is scaled by middle to 60, then shifted 5 and 10 to 75; d is 3
    // because no ancestor scales y; ty stays 4 + 20 = 24.
    EXPECT_EQ(text(*t.leaf->transform()->concatenatedMatrix()), "2 0 0 3 75 24");
}

TEST_F(DisplayModule, ColourTransformsRoundTripAndConcatenate)
{
    Tree t;
    auto tint = kiln::make<velum::geom::ColorTransform>(0.5, 1, 1, 1, 255, 0, 0, 0);
    t.leaf->transform()->setColorTransform(tint);
    // The read is expected to be a different reference from tint while carrying the same
    // multiplier and offset.
    Ref<velum::geom::ColorTransform> back = t.leaf->transform()->colorTransform();
    EXPECT_NE(back, tint);
    EXPECT_EQ(back->redMultiplier, 0.5);
    EXPECT_EQ(back->redOffset, 255);
    // Leaf keeps its own alpha of 1, so the concatenated alpha multiplier of 0.5 can only come
    // from middle, one level up.
    t.middle->setAlpha(0.5);
    EXPECT_EQ(t.leaf->transform()->concatenatedColorTransform()->alphaMultiplier, 0.5);
}

// The point (1, 1) in leaf space goes to x = 2 × (1 + 3) + 5 + 10 = 23 and y = 1 + 4 + 0 + 20 =
// 25; both conversions must return a new point and leave the one passed in as it was.
TEST_F(DisplayModule, LocalToGlobalAndBackLeaveTheirArgument)
{
    Tree t;
    auto local = kiln::make<Point>(1, 1);
    Ref<Point> global = t.leaf->localToGlobal(local);
    EXPECT_EQ(text(*global), "23 25");
    EXPECT_EQ(text(*local), "1 1");
    EXPECT_EQ(text(*t.leaf->globalToLocal(global)), "1 1");
    EXPECT_EQ(text(*global), "23 25");
}

TEST_F(DisplayModule, AnEmptyObjectHasZeroBoundsAtItsOrigin)
{
    // The tree is only used as a parent for the empty sprite at the end.
    Tree t;
    auto empty = kiln::make<Sprite>();
    // With nothing drawn and no children, getBounds and getRect both give a zero rectangle at the
    // origin of the sprite's own space.
    EXPECT_EQ(text(*empty->getBounds(empty.get())), "0 0 0 0");
    EXPECT_EQ(text(*empty->getRect(empty.get())), "0 0 0 0");
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->height(), 0);
    empty->setX(7);
    empty->setY(9);
    t.leaf->addChild(empty);
    // Measured in leaf space, the empty sprite is a zero-size rectangle at its own position (7,
    // 9), not at leaf's origin.
    EXPECT_EQ(text(*empty->getBounds(t.leaf.get())), "7 9 0 0");
}

// Both sprites hold the same 10 by 10 filled square under a root at the origin, so their parent
// adds no offset and hit tests work in the same coordinates as x and y.
TEST_F(DisplayModule, HitTestObjectUsesTheDrawnSizesAndPositions)
{
    auto root = kiln::make<Sprite>();
    auto a = kiln::make<Sprite>();
    auto b = kiln::make<Sprite>();
    for (const Ref<Sprite>& s : {a, b}) {
        s->graphics()->beginFill(0x336699);
        s->graphics()->drawRect(0, 0, 10, 10);
        root->addChild(s);
    }
    EXPECT_EQ(a->width(), 10);
    b->setX(5);
    b->setY(5);
    // b at (5, 5) covers 5 to 15 on each axis and overlaps a's 0 to 10.
    EXPECT_TRUE(a->hitTestObject(b.get()));
    b->setX(20);
    // At x 20, b starts past a's right edge at 10, so the boxes no longer meet.
    EXPECT_FALSE(a->hitTestObject(b.get()));
    // The box is the width (already scaled) stretched once more by the concatenated matrix:
    // 15 x 1.5 = 22.5 reaches b at 20.
    a->setScaleX(1.5);
    EXPECT_EQ(a->width(), 15);
    EXPECT_TRUE(a->hitTestObject(b.get()));
    // (3, 3) lies inside a's square; (-3, 3) lies left of its edge at 0.
    EXPECT_TRUE(a->hitTestPoint(3, 3));
    EXPECT_FALSE(a->hitTestPoint(-3, 3));
}

// Three layers are added as 0, 1, 2; each reorder below is made through the framework and must
// reach the module too.
TEST_F(DisplayModule, ChildOrderMovesOnBothSides)
{
    auto root = kiln::make<Sprite>();
    std::vector<Ref<Sprite>> layers;
    for (int i = 0; i < 3; ++i) {
        auto layer = kiln::make<Sprite>();
        layer->graphics()->beginFill(0x000000);
        layer->graphics()->drawRect(0, 0, 10, 10);
        root->addChild(layer);
        layers.push_back(layer);
    }
    // Moving layer 0 to index 2 gives the order 1, 2, 0; swapping the first two gives 2, 1, 0;
    // removing index 0 takes out layer 2.
    root->setChildIndex(layers[0], 2);
    root->swapChildrenAt(0, 1);
    root->removeChildAt(0);
    // The framework's list is now layers 1, 0; the module agrees when its bounds follow the
    // framework's removal and reordering.
    EXPECT_EQ(root->numChildren(), 2);
    EXPECT_EQ(root->getChildAt(0), layers[1]);
    EXPECT_EQ(root->getChildAt(1), layers[0]);
    // Layer 2 is no longer a child, so moving it to x 100 must leave root's bounds at one square;
    // if the module still held it, the width would stretch to 110.
    layers[2]->setX(100);
    EXPECT_EQ(text(*root->getBounds(root.get())), "0 0 10 10");
}

} // namespace
