// The native scene: node properties, the child list, transforms, bounds and hit tests.
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

using namespace velum::platform;

namespace {

// Passing true makes a node that can hold children; a node made by plain Node::create() refuses
// them, as the child-list test below checks.
std::shared_ptr<Node> container() { return Node::create(true); }

// The rectangle is drawn at (x, y) inside the node's own space while the node itself stays at the
// origin, so bounds tests can tell drawing offsets from node placement.
std::shared_ptr<Node> rectNode(double x, double y, double w, double h)
{
    auto n = Node::create();
    n->graphics()->beginFill(0xFF0000, 1);
    n->graphics()->drawRect(x, y, w, h);
    n->graphics()->endFill();
    return n;
}

// Fields are compared within 1e-9 rather than exactly, because bounds that pass through rotations
// or scales pick up floating-point error; `what` names the failing case in the message.
void expectRect(const Rect& r, double x, double y, double w, double h, const std::string& what)
{
    EXPECT_NEAR(r.x, x, 1e-9) << what;
    EXPECT_NEAR(r.y, y, 1e-9) << what;
    EXPECT_NEAR(r.width, w, 1e-9) << what;
    EXPECT_NEAR(r.height, h, 1e-9) << what;
}

// Same tolerance as expectRect, field by field over the six affine terms, so matrices built from
// cos and sin of 30 degrees still compare equal.
void expectMatrix(const Matrix& m, const Matrix& e, const std::string& what)
{
    EXPECT_NEAR(m.a, e.a, 1e-9) << what;
    EXPECT_NEAR(m.b, e.b, 1e-9) << what;
    EXPECT_NEAR(m.c, e.c, 1e-9) << what;
    EXPECT_NEAR(m.d, e.d, 1e-9) << what;
    EXPECT_NEAR(m.tx, e.tx, 1e-9) << what;
    EXPECT_NEAR(m.ty, e.ty, 1e-9) << what;
}

} // namespace

// The set holds three ids only if all are distinct, and its first element is the smallest, so
// checking it is positive checks them all; findById looks only downward, which is why mid cannot
// find its own parent.
TEST(Node, IdsAreUniquePositiveAndFoundInTheTree)
{
    auto root = container();
    auto mid = container();
    auto leaf = Node::create();
    root->addChild(mid);
    mid->addChild(leaf);
    std::set<int> ids{root->id(), mid->id(), leaf->id()};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_GT(*ids.begin(), 0);
    EXPECT_EQ(root->findById(leaf->id()), leaf.get());
    EXPECT_EQ(root->findById(mid->id()), mid.get());
    EXPECT_EQ(mid->findById(root->id()), nullptr);
}

TEST(Node, PropertiesReadBackAsSetOrAsNormalised)
{
    struct Case {
        const char* what;
        std::function<void(Node&)> set;
        std::function<bool(const Node&)> check;
    };
    // Each case sets one property and reads it back; several check normalisation instead: rotation
    // wraps into (-180, 180] (270 reads -90, -180 reads 180), alpha clamps at 1, blend code 13
    // reads HARDLIGHT while 14 falls back to NORMAL, and setBg keeps the 0x1000000 bit as the
    // opaque-background flag.
    const Case cases[] = {
        {"x", [](Node& n) { n.setX(-12.5); }, [](const Node& n) { return n.x() == -12.5 && n.matrix().tx == -12.5; }},
        {"y", [](Node& n) { n.setY(7.25); }, [](const Node& n) { return n.y() == 7.25 && n.matrix().ty == 7.25; }},
        {"scaleX", [](Node& n) { n.setScaleX(-2); }, [](const Node& n) { return n.scaleX() == -2 && n.matrix().a == -2; }},
        {"scaleY", [](Node& n) { n.setScaleY(0.5); }, [](const Node& n) { return n.scaleY() == 0.5 && n.matrix().d == 0.5; }},
        {"rotation 45", [](Node& n) { n.setRotation(45); }, [](const Node& n) { return n.rotation() == 45; }},
        {"rotation 270 is -90", [](Node& n) { n.setRotation(270); }, [](const Node& n) { return n.rotation() == -90; }},
        {"rotation -180 is 180", [](Node& n) { n.setRotation(-180); }, [](const Node& n) { return n.rotation() == 180; }},
        {"rotation 90 is exact", [](Node& n) { n.setRotation(90); },
         [](const Node& n) { return n.matrix().a == 0 && n.matrix().b == 1 && n.matrix().c == -1 && n.matrix().d == 0; }},
        {"alpha", [](Node& n) { n.setAlpha(0.25); },
         [](const Node& n) { return n.alpha() == 0.25 && n.colorTransform().alphaMultiplier == 0.25; }},
        {"alpha above 1 is 1", [](Node& n) { n.setAlpha(1.5); }, [](const Node& n) { return n.alpha() == 1; }},
        {"colour transform alpha is alpha",
         [](Node& n) {
             // Only the alpha multiplier and red offset are set, to show that alpha() reads the
             // transform's multiplier and that the other fields survive the setter.
             ColorTransform ct;
             ct.alphaMultiplier = 0.5;
             ct.redOffset = 20;
             n.setColorTransform(ct);
         },
         [](const Node& n) { return n.alpha() == 0.5 && n.colorTransform().redOffset == 20; }},
        {"visible", [](Node& n) { n.setVisible(false); }, [](const Node& n) { return !n.visible(); }},
        {"blend mode", [](Node& n) { n.setBlendMode(13); }, [](const Node& n) { return n.blendMode() == BlendMode::HARDLIGHT; }},
        {"unknown blend mode is normal", [](Node& n) { n.setBlendMode(14); }, [](const Node& n) { return n.blendMode() == BlendMode::NORMAL; }},
        {"pixel snapping", [](Node& n) { n.setPixelSnapping(SNAP_ALWAYS); }, [](const Node& n) { return n.pixelSnapping() == 2; }},
        {"background kept with its flag", [](Node& n) { n.setBg(0x1000000 | 0x123456); },
         [](const Node& n) { return n.bg() == 0x1123456 && n.hasOpaqueBackground(); }},
        {"background without flag is none", [](Node& n) { n.setBg(0x123456); },
         [](const Node& n) { return n.bg() == 0x123456 && !n.hasOpaqueBackground(); }},
        {"name", [](Node& n) { n.setName("Bitmap 7"); }, [](const Node& n) { return n.name() == "Bitmap 7"; }},
        {"scroll rect", [](Node& n) { n.setScrollRect(Rect{1, 2, 3, 4}); },
         [](const Node& n) { return n.scrollRect() && n.scrollRect()->x == 1 && n.scrollRect()->height == 4; }},
        {"scale9 grid", [](Node& n) { n.setScale9Grid(Rect{5, 6, 7, 8}); },
         [](const Node& n) { return n.scale9Grid() && n.scale9Grid()->width == 7; }},
        {"cache as bitmap", [](Node& n) { n.setCacheAsBitmap(true); }, [](const Node& n) { return n.cacheAsBitmap(); }},
        {"pedantic caching", [](Node& n) { n.setPedanticBitmapCaching(true); }, [](const Node& n) { return n.pedanticBitmapCaching(); }},
        {"filters", [](Node& n) { n.setFilters(std::vector<FilterSpec>(3)); }, [](const Node& n) { return n.filterCount() == 3; }},
        {"mouse enabled", [](Node& n) { n.setMouseEnabled(false); }, [](const Node& n) { return !n.mouseEnabled(); }},
        {"mouse children", [](Node& n) { n.setMouseChildren(false); }, [](const Node& n) { return !n.mouseChildren(); }},
        {"soft keyboard", [](Node& n) { n.setNeedsSoftKeyboard(true); n.setMovesForSoftKeyboard(true); },
         [](const Node& n) { return n.needsSoftKeyboard() && n.movesForSoftKeyboard(); }},
    };
    // A fresh container per case keeps one case's settings from leaking into the next.
    for (const auto& c : cases) {
        auto n = Node::create(true);
        c.set(*n);
        EXPECT_TRUE(c.check(*n)) << c.what;
    }
}

TEST(Node, DrawingChangesAdvanceTheSceneGenerationAndRepeatsDoNot)
{
    auto n = Node::create();
    n->setX(3);
    // The generation is read after the first setX(3), so the following setX(3) is a repeat of the
    // current value and, with the rename, must leave the counter alone.
    uint64_t g = sceneGeneration();
    n->setX(3);
    n->setName("same picture");
    EXPECT_EQ(sceneGeneration(), g);
    n->setX(4);
    EXPECT_GT(sceneGeneration(), g);
    // Re-reading the counter makes the drawing check independent of the setX(4) advance just
    // before it.
    g = sceneGeneration();
    n->graphics()->drawRect(0, 0, 1, 1);
    EXPECT_GT(sceneGeneration(), g);
}

TEST(Node, MatrixIsComposedFromPlacement)
{
    auto n = Node::create();
    n->setX(10);
    n->setY(20);
    n->setScaleX(2);
    n->setScaleY(3);
    n->setRotation(90);
    // Composition is scale, then rotation, then translation: a = sx·cos, b = sx·sin, c = -sy·sin,
    // d = sy·cos, so at 90 degrees with scales 2 and 3 this gives {0, 2, -3, 0} plus the move (10,
    // 20).
    expectMatrix(n->matrix(), {0, 2, -3, 0, 10, 20}, "scale then quarter turn then move");
    n->setRotation(30);
    double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    expectMatrix(n->matrix(), {2 * c, 2 * s, -3 * s, 3 * c, 10, 20}, "30 degrees");
}

TEST(Node, SetMatrixDecomposesIntoPlacement)
{
    double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    struct Case {
        const char* what;
        Matrix m;
        double sx, sy, rot;
    };
    // Ambiguous matrices pin down the chosen decomposition: {-1, 0, 0, -1} must read as a half
    // turn with both scales 1, not as two flips, and {-c, -s, -s, c} as scaleX -1 turned 30
    // degrees, since -1·cos, -1·sin, -1·sin, cos rebuilds it.
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 5, 6}, 1, 1, 0},
        {"scale", {2, 0, 0, 3, 0, 0}, 2, 3, 0},
        {"rotation", {c, s, -s, c, 0, 0}, 1, 1, 30},
        {"rotated and scaled", {2 * c, 2 * s, -4 * s, 4 * c, 0, 0}, 2, 4, 30},
        {"mirrored on x", {-1, 0, 0, 1, 0, 0}, -1, 1, 0},
        {"half turn", {-1, 0, 0, -1, 0, 0}, 1, 1, 180},
        {"mirrored and turned", {-c, -s, -s, c, 0, 0}, -1, 1, 30},
    };
    for (const auto& k : cases) {
        auto n = Node::create();
        n->setMatrix(k.m);
        EXPECT_NEAR(n->scaleX(), k.sx, 1e-9) << k.what;
        EXPECT_NEAR(n->scaleY(), k.sy, 1e-9) << k.what;
        EXPECT_NEAR(n->rotation(), k.rot, 1e-9) << k.what;
        EXPECT_EQ(n->x(), k.m.tx) << k.what;
        // Composing the placement again gives the matrix back.
        auto again = Node::create();
        again->setX(n->x());
        again->setY(n->y());
        again->setScaleX(n->scaleX());
        again->setScaleY(n->scaleY());
        again->setRotation(n->rotation());
        expectMatrix(again->matrix(), k.m, k.what);
    }
}

// A skew cannot be expressed by scales and a rotation, so the matrix given to setMatrix must be
// kept as is, and a later setX may change only tx.
TEST(Node, SetMatrixKeepsSkewAndAFlipWhereTheUserPutIt)
{
    auto n = Node::create();
    Matrix skew{1, 0, 0.5, 1, 3, 4};
    n->setMatrix(skew);
    expectMatrix(n->matrix(), skew, "skew kept");
    n->setX(10);
    expectMatrix(n->matrix(), {1, 0, 0.5, 1, 10, 4}, "moving keeps skew");

    auto f = Node::create();
    f->setScaleY(-1);
    // A scaleY of -1 gives {1, 0, 0, -1}, which also decomposes as scaleX -1 turned 180; feeding
    // it back must keep the flip on y where it was set.
    f->setMatrix(f->matrix());
    EXPECT_EQ(f->scaleY(), -1);
    EXPECT_EQ(f->scaleX(), 1);
    EXPECT_EQ(f->rotation(), 0);
}

TEST(Node, ConcatenatedMatrixAndCoordinateConversionOverThreeLevels)
{
    auto root = container();
    auto mid = container();
    auto leaf = Node::create();
    root->addChild(mid);
    mid->addChild(leaf);
    root->setX(100);
    root->setScaleX(2);
    root->setScaleY(2);
    mid->setRotation(90);
    leaf->setX(5);

    // (1, 0) in the leaf: (6, 0) in mid, (0, 6) in root, (100, 12) globally.
    Point g = leaf->localToGlobal({1, 0});
    EXPECT_NEAR(g.x, 100, 1e-9);
    EXPECT_NEAR(g.y, 12, 1e-9);
    // The origin maps to (5, 0) in mid, (0, 5) in root and (100, 10) globally, giving tx and ty;
    // the leaf's x axis ends up along global y doubled (b = 2) and its y axis along global -x
    // doubled (c = -2).
    expectMatrix(leaf->concatenatedMatrix(), {0, 2, -2, 0, 100, 10}, "leaf then mid then root");
    Point l = leaf->globalToLocal({100, 12});
    EXPECT_NEAR(l.x, 1, 1e-9);
    EXPECT_NEAR(l.y, 0, 1e-9);

    // A scroll rectangle on mid shows its content from (0, 3): everything inside moves up 3.
    mid->setScrollRect(Rect{0, 3, 50, 50});
    g = leaf->localToGlobal({1, 0});
    EXPECT_NEAR(g.x, 106, 1e-9);
    EXPECT_NEAR(g.y, 12, 1e-9);
}

TEST(Node, ConcatenatedColorTransformAppliesParentsOutside)
{
    auto parent = container();
    auto child = Node::create();
    parent->addChild(child);
    ColorTransform p;
    p.redMultiplier = 0.5;
    p.redOffset = 100;
    parent->setColorTransform(p);
    ColorTransform c;
    c.redOffset = 10;
    child->setColorTransform(c);
    // The child's transform applies first, then the parent's: red becomes (r + 10)·0.5 + 100, so
    // the combined multiplier is 0.5 and the offset 10·0.5 + 100 = 105.
    ColorTransform ct = child->concatenatedColorTransform();
    EXPECT_EQ(ct.redMultiplier, 0.5);
    EXPECT_EQ(ct.redOffset, 105);
}

TEST(Node, ChildListOperationsClampIgnoreAndRefuseCycles)
{
    auto root = container();
    auto a = container();
    auto b = Node::create();
    auto c = Node::create();
    EXPECT_TRUE(root->addChild(a));
    EXPECT_TRUE(root->addChild(b));
    EXPECT_TRUE(root->addChild(c));

    EXPECT_FALSE(a->addChild(root)) << "an ancestor";
    EXPECT_FALSE(a->addChild(a)) << "itself";
    EXPECT_FALSE(b->addChild(c)) << "a plain node holds no children";
    EXPECT_FALSE(root->addChild(nullptr));
    EXPECT_EQ(root->numChildren(), 3);

    // Out-of-range indexes clamp: 99 becomes the top index 2 of three children, -5 becomes 0.
    root->setChildIndex(a.get(), 99);
    EXPECT_EQ(root->childIndex(a.get()), 2) << "clamped to the top";
    root->setChildIndex(a.get(), -5);
    EXPECT_EQ(root->childIndex(a.get()), 0) << "clamped to the bottom";
    // Swaps with any index out of range are ignored, so a stays at the bottom.
    root->swapChildren(0, 7);
    root->swapChildren(-1, 0);
    EXPECT_EQ(root->children()[0], a);
    root->swapChildren(0, 2);
    EXPECT_EQ(root->children()[0], c);
    EXPECT_EQ(root->children()[2], a);
    // Removal at an index equal to the count or below zero returns nullptr and changes nothing.
    EXPECT_EQ(root->removeChildAt(3), nullptr);
    EXPECT_EQ(root->removeChildAt(-1), nullptr);

    // Adding a child of another container moves it; adding the top child again keeps one copy.
    EXPECT_TRUE(a->addChild(b));
    EXPECT_EQ(b->parent(), a.get());
    EXPECT_EQ(root->childIndex(b.get()), -1);
    EXPECT_TRUE(root->addChild(c));
    EXPECT_EQ(root->numChildren(), 2);
    EXPECT_EQ(root->children().back(), c);

    EXPECT_EQ(root->removeChildAt(1), c);
    EXPECT_EQ(c->parent(), nullptr);

    // A parent that dies leaves its surviving children without a parent.
    a.reset();
    root.reset();
    EXPECT_EQ(b->parent(), nullptr);
}

TEST(Node, BoundsOfAnEmptyObjectAreAPointAtItsOrigin)
{
    auto parent = container();
    auto empty = container();
    parent->addChild(empty);
    empty->setX(5);
    empty->setY(7);
    // An empty container's bounds are a zero-size rectangle at its own origin, which in the
    // parent's space sits at the node's position (5, 7).
    expectRect(empty->getBounds(empty.get(), true), 0, 0, 0, 0, "own space");
    expectRect(empty->getBounds(parent.get(), true), 5, 7, 0, 0, "parent space");
    EXPECT_EQ(empty->width(), 0);

    // An empty child does not stretch its parent's bounds.
    auto r = rectNode(10, 10, 5, 5);
    parent->addChild(r);
    // The empty child at (5, 7) is left out of the union; counting it would widen the result to 5,
    // 7, 10, 8.
    expectRect(parent->getBounds(parent.get(), true), 10, 10, 5, 5, "empty child ignored");
}

TEST(Node, BoundsOfShapesAndChildren)
{
    struct Case {
        const char* what;
        std::function<void(GraphicsList&)> draw;
        bool strokes;
        Rect expected;
    };
    // The curve from (0, 0) to (100, 0) with control (50, 100) peaks at t = 0.5, where y =
    // 2·0.5·0.5·100 = 50, so bounds follow the curve, not its control point; the thickness-4 line
    // grows by half its width, 2, on every side, ends included, only when strokes are counted.
    const Case cases[] = {
        {"rect", [](GraphicsList& g) { g.beginFill(0, 1); g.drawRect(10, 20, 30, 40); }, true, {10, 20, 30, 40}},
        {"ellipse", [](GraphicsList& g) { g.beginFill(0, 1); g.drawEllipse(-5, 0, 10, 20); }, true, {-5, 0, 10, 20}},
        {"quadratic curve reaches half the control height",
         [](GraphicsList& g) { g.beginFill(0, 1); g.curveTo(50, 100, 100, 0); }, true, {0, 0, 100, 50}},
        {"line with strokes",
         [](GraphicsList& g) { g.lineStyle(4, 0, 1, false, 0, 0, 0, 3); g.moveTo(0, 0); g.lineTo(10, 0); }, true,
         {-2, -2, 14, 4}},
        {"line without strokes",
         [](GraphicsList& g) { g.lineStyle(4, 0, 1, false, 0, 0, 0, 3); g.moveTo(0, 0); g.lineTo(10, 0); }, false,
         {0, 0, 10, 0}},
        {"moves alone draw nothing", [](GraphicsList& g) { g.beginFill(0, 1); g.moveTo(50, 50); g.moveTo(60, 60); }, true, {}},
    };
    for (const auto& c : cases) {
        auto n = Node::create();
        c.draw(*n->graphics());
        // endFill runs for every case, even those whose fill was never begun, before bounds are
        // read.
        n->graphics()->endFill();
        const Rect& e = c.expected;
        expectRect(n->getBounds(n.get(), c.strokes), e.x, e.y, e.width, e.height, c.what);
    }

    auto parent = container();
    auto child = rectNode(10, 20, 30, 40);
    parent->addChild(child);
    child->setX(100);
    child->setScaleX(2);
    // The child's scale 2 and x 100 map the rectangle 10..40 to 120..180; the parent is at the
    // origin, so parent and global bounds agree.
    expectRect(child->getBounds(parent.get(), true), 120, 20, 60, 40, "child in parent space");
    expectRect(parent->getBounds(nullptr, true), 120, 20, 60, 40, "global");
    parent->setY(1.5);
    // With the parent at y 1.5 the child spans 21.5..61.5 globally; rounding outward gives 21 and
    // 62, a height of 41, while width and height stay in parent space and ignore the parent's
    // move.
    expectRect(child->pixelBounds(), 120, 21, 60, 41, "pixel bounds round out");
    EXPECT_EQ(child->width(), 60);
    EXPECT_EQ(child->height(), 40);
}

TEST(Node, SettingWidthAndHeightScalesTheContent)
{
    auto n = rectNode(0, 0, 10, 20);
    // setWidth divides the wanted width by the unscaled content width: 30 / 10 gives scale 3, and
    // 10 / 20 later gives 0.5.
    n->setWidth(30);
    EXPECT_DOUBLE_EQ(n->scaleX(), 3);
    EXPECT_DOUBLE_EQ(n->width(), 30);
    n->setHeight(10);
    EXPECT_DOUBLE_EQ(n->scaleY(), 0.5);
    EXPECT_DOUBLE_EQ(n->height(), 10);

    n->setScaleX(-1);
    // The sign of the current scale is kept, so width 20 over content width 10 with scale -1
    // becomes -2.
    n->setWidth(20);
    EXPECT_DOUBLE_EQ(n->scaleX(), -2) << "a flip is kept";

    auto turned = rectNode(0, 0, 10, 20);
    turned->setRotation(90);
    // For a turned node the wanted width is the width of its bounds in parent space, and the
    // checks require width() to read back what was set at both 90 and 30 degrees.
    turned->setWidth(40);
    EXPECT_NEAR(turned->width(), 40, 1e-9);
    turned->setRotation(30);
    turned->setWidth(25);
    EXPECT_NEAR(turned->width(), 25, 1e-9);

    // With no content the width is 0, so the scale cannot be derived and both stay at 1.
    auto empty = Node::create();
    empty->setWidth(50);
    empty->setHeight(50);
    EXPECT_EQ(empty->scaleX(), 1);
    EXPECT_EQ(empty->scaleY(), 1);
}

TEST(Node, HitTestPointByBoundsOrByShape)
{
    auto parent = container();
    auto circle = Node::create();
    circle->graphics()->beginFill(0, 1);
    circle->graphics()->drawEllipse(0, 0, 100, 100);
    parent->addChild(circle);
    auto far = rectNode(200, 200, 10, 10);
    parent->addChild(far);
    parent->setX(10);

    struct Case {
        double x, y;
        bool shape, recurse, expected;
    };
    // Points are in stage space and the parent sits at x 10, so the circle spans 10..110 with
    // centre (60, 50); (15, 5) lies about 63.6 from the centre, inside the box but outside the
    // radius of 50.
    const Case cases[] = {
        {15, 5, false, true, true},    // corner of the circle's box
        {15, 5, true, true, false},    // but outside the circle
        {60, 50, true, true, true},    // centre
        {60, 50, true, false, false},  // the parent itself draws nothing
        {60, 50, false, false, false}, // nor has bounds of its own
        {215, 205, true, true, true},  // the far child
        {150, 150, false, true, true}, // inside the united bounds
        {150, 150, true, true, false}, // but nothing drawn there
    };
    for (const auto& c : cases)
        EXPECT_EQ(parent->hitTestPoint(c.x, c.y, c.shape, c.recurse), c.expected)
            << c.x << "," << c.y << " shape " << c.shape << " recurse " << c.recurse;
}

TEST(Node, HitTestFindsTheTopMostVisibleMouseEnabledShape)
{
    struct Case {
        const char* what;
        std::function<void(Node& group, Node& low, Node& top)> setUp;
        double x, y;
        const char* expected; // "group", "low", "top" or nullptr
    };
    // The top circle has centre (50, 50) and radius 25; (27, 27) lies about 32.5 from it, outside
    // the circle though inside its box, so the hit falls through to the low rectangle underneath.
    const Case cases[] = {
        {"only the low child there", [](Node&, Node&, Node&) {}, 10, 10, "low"},
        {"the top child covers it", [](Node&, Node&, Node&) {}, 40, 40, "top"},
        {"outside the top circle's curve", [](Node&, Node&, Node&) {}, 27, 27, "low"},
        {"nothing", [](Node&, Node&, Node&) {}, 300, 300, nullptr},
        {"invisible top", [](Node&, Node&, Node& t) { t.setVisible(false); }, 40, 40, "low"},
        {"mouse-disabled top lets the point through", [](Node&, Node&, Node& t) { t.setMouseEnabled(false); }, 40, 40, "low"},
        {"group without mouse children answers for them", [](Node& g, Node&, Node&) { g.setMouseChildren(false); }, 10, 10, "group"},
        {"and stays transparent outside them", [](Node& g, Node&, Node&) { g.setMouseChildren(false); }, 300, 300, nullptr},
        {"group disabled for everything",
         [](Node& g, Node&, Node&) {
             g.setMouseChildren(false);
             g.setMouseEnabled(false);
         },
         10, 10, nullptr},
        {"disabled group still lets its children be hit", [](Node& g, Node&, Node&) { g.setMouseEnabled(false); }, 10, 10, "low"},
        {"scroll rectangle hides the low child's far part", [](Node& g, Node&, Node&) { g.setScrollRect(Rect{0, 0, 5, 5}); }, 10, 10, nullptr},
    };
    // Each case builds a fresh tree because setUp changes the group or its children.
    for (const auto& c : cases) {
        auto stage = container();
        auto group = container();
        auto low = rectNode(0, 0, 50, 50);
        auto top = Node::create();
        top->graphics()->beginFill(0, 1);
        top->graphics()->drawEllipse(25, 25, 50, 50);
        stage->addChild(group);
        group->addChild(low);
        group->addChild(top);
        c.setUp(*group, *low, *top);
        // hitTest returns the deepest hit node, the top-most child first, or the group itself when
        // mouseChildren is off, and nullptr when nothing qualifies.
        Node* hit = stage->hitTest(c.x, c.y);
        Node* expected = !c.expected ? nullptr
            : std::string(c.expected) == "group" ? group.get()
            : std::string(c.expected) == "low"   ? low.get()
                                                 : top.get();
        EXPECT_EQ(hit, expected) << c.what;
    }
}

TEST(Node, MaskLimitsHitsAndIsNotHitItself)
{
    auto stage = container();
    auto shape = rectNode(0, 0, 100, 100);
    auto mask = rectNode(0, 0, 10, 10);
    stage->addChild(shape);
    stage->addChild(mask);
    shape->setMask(mask);
    // The mask is a child above the shape yet is never returned as a hit, and the shape answers
    // only inside the mask's 10 x 10 area.
    EXPECT_EQ(stage->hitTest(5, 5), shape.get()) << "the mask on top is not hit";
    EXPECT_EQ(stage->hitTest(50, 50), nullptr) << "outside the mask";
    EXPECT_FALSE(shape->hitTestPoint(50, 50, true, true));
    mask->setX(45);
    // After the move the mask covers 45..55 on x, so (50, 5) is now inside it.
    EXPECT_EQ(stage->hitTest(50, 5), shape.get()) << "the mask moved";
    // The stage also holds the mask, so it is both released here and removed from the stage to be
    // destroyed; the shape's mask link must then read null and the shape become hittable
    // everywhere again.
    mask.reset();
    stage->removeChildAt(1);
    EXPECT_EQ(shape->mask(), nullptr);
    EXPECT_EQ(stage->hitTest(5, 5), shape.get()) << "a dead mask unmasks";
}

TEST(Node, LineHitTestsFollowTheWidthTheLineIsDrawnWith)
{
    // A vertical line at x 10 of thickness 2 in a node scaled 4 x 1: drawn 8 stage pixels wide
    // when it scales normally or horizontally, 2 when it does not scale or scales vertically
    // only. Stage points 3 pixels from the line's centre tell them apart.
    struct Case {
        int scaleMode;
        bool hitAt3;
    };
    // Modes 0 and 3 expect the wide, 8-pixel line and modes 1 and 2 the narrow, 2-pixel one; half
    // widths of 4 and 1 around stage x 40 decide the points 3 away at 43 and 37.
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
    for (const auto& c : cases) {
        auto stage = Node::create(true);
        auto n = Node::create();
        n->graphics()->lineStyle(2.0, 0x000000, 1, false, c.scaleMode, 0, 0, 3);
        n->graphics()->moveTo(10, 0);
        n->graphics()->lineTo(10, 20);
        n->setScaleX(4);
        stage->addChild(n);
        // 40.5 lies within even the narrow line's 39..41, so every mode hits it.
        EXPECT_TRUE(n->hitTestPoint(40.5, 10, true, true)) << "mode " << c.scaleMode << ": on the line";
        EXPECT_EQ(n->hitTestPoint(43, 10, true, true), c.hitAt3) << "mode " << c.scaleMode;
        EXPECT_EQ(stage->hitTest(37, 10) == n.get(), c.hitAt3) << "mode " << c.scaleMode;
        // At 46 the point is 6 from the centre, beyond even the wide line's half width of 4.
        EXPECT_FALSE(n->hitTestPoint(46, 10, true, true)) << "mode " << c.scaleMode << ": beyond any width";
    }
}
