// The transform view of a display object.
#include "velum/geom/Transform.h"

#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Rectangle.h"
#include "tests/unit/display/DisplaySupport.h"

#include <string>
#include <vector>

namespace {

using kiln::Ref;
using velum::geom::ColorTransform;
using velum::geom::Matrix;
using velum::test::DisplayTest;
using velum::test::Fake;
using velum::test::handleText;
using velum::test::makeLeaf;
using Calls = std::vector<std::string>;

class TransformTest : public DisplayTest { };

// Each of the six reads should record its own native get call, with no caching in the view. The
// first argument of every call is the object's handle, and the third argument marks whether the
// concatenated value is wanted.
TEST_F(TransformTest, EveryReadAsksTheDisplayObjectForAFreshValue)
{
    auto object = makeLeaf();
    std::string h = handleText(*object);
    Ref<velum::geom::Transform> view = object->transform();
    // Reset after makeLeaf and transform() so that only the reads below are recorded.
    Fake::reset();
    Ref<Matrix> first = view->matrix();
    Ref<Matrix> second = view->matrix();
    (void)view->concatenatedMatrix();
    (void)view->colorTransform();
    (void)view->concatenatedColorTransform();
    (void)view->pixelBounds();
    // Two reads of the same property give two different Matrix objects, so the value is rebuilt on
    // every read.
    EXPECT_NE(first, second);
    EXPECT_EQ(Fake::names(), (Calls {"vel_display_object_get_matrix", "vel_display_object_get_matrix",
                                     "vel_display_object_get_matrix", "vel_display_object_get_color_transform",
                                     "vel_display_object_get_color_transform", "vel_display_object_get_pixel_bounds"}));
    // Calls 0, 2, 3 and 4 are matrix, concatenatedMatrix, colorTransform and
    // concatenatedColorTransform. Their third argument is the concatenated flag: false, true,
    // false, true.
    std::vector<kiln::Dynamic> concatenated;
    for (int call : {0, 2, 3, 4})
        concatenated.push_back(Fake::arg(call, 2));
    EXPECT_EQ(concatenated, (std::vector<kiln::Dynamic> {false, true, false, true}));
    // All six calls, including the pixel bounds read, pass the leaf's own handle as their first
    // argument.
    for (int call = 0; call < 6; ++call)
        EXPECT_EQ(Fake::arg(call, 0).asObject(), object->velHandle.asObject());
}

// Editing a value that was read changes only that local object. The display object sees the edit
// only when the value is passed to its setter, which sends the whole value.
TEST_F(TransformTest, AValueReadIsASnapshotUntilItIsAssignedBack)
{
    auto object = makeLeaf();
    // The handle text is taken before the reset because asking the fake for the id is itself a
    // recorded call.
    std::string h = handleText(*object);
    Ref<velum::geom::Transform> view = object->transform();
    Fake::reset();
    Ref<Matrix> m = view->matrix();
    // Changes only the local snapshot: the list below holds no set call.
    m->tx = 25;
    Ref<ColorTransform> c = view->colorTransform();
    c->redOffset = 255;
    EXPECT_EQ(Fake::names(), (Calls {"vel_display_object_get_matrix", "vel_display_object_get_color_transform"}));

    Fake::reset();
    // Each setter returns the object it was given. The recorded value is the fake's starting
    // matrix and colour transform, with only tx and redOffset changed by the edits above.
    EXPECT_EQ(view->setMatrix(m), m);
    EXPECT_EQ(view->setColorTransform(c), c);
    EXPECT_EQ(Fake::calls(), (Calls {
                                 "vel_display_object_set_matrix(" + h + ", {a: 1, b: 0, c: 0, d: 1, tx: 25, ty: 0})",
                                 "vel_display_object_set_color_transform(" + h
                                     + ", {redMultiplier: 1, greenMultiplier: 1, blueMultiplier: 1, alphaMultiplier: 1, "
                                       "redOffset: 255, greenOffset: 0, blueOffset: 0, alphaOffset: 0})",
                             }));
}

} // namespace
