/*
 * Forwards every read and write to the display object held in velObj and stores nothing else.
 * Setters return the value they were given rather than reading it back from the display object.
 */
#include "velum/geom/Transform.h"

#include "velum/display/DisplayObject.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Rectangle.h"

namespace velum::geom {

// The reference is taken by value and moved into velObj, so the view shares ownership of the
// display object.
Transform::Transform(kiln::Ref<display::DisplayObject> object)
    : velObj(std::move(object))
{
}

Transform::~Transform() = default;

kiln::Ref<Rectangle> Transform::velGetPixelBounds() const { return velObj->velGetPixelBounds(); }

kiln::Ref<Matrix> Transform::velSetMatrix(const kiln::Ref<Matrix>& value)
{
    velObj->velSetMatrix(value);
    return value;
}

kiln::Ref<Matrix> Transform::velGetMatrix() const { return velObj->velGetMatrix(); }

kiln::Ref<Matrix> Transform::velGetConcatenatedMatrix() const { return velObj->velGetConcatenatedMatrix(); }

kiln::Ref<ColorTransform> Transform::velGetConcatenatedColorTransform() const
{
    return velObj->velGetConcatenatedColorTransform();
}

kiln::Ref<ColorTransform> Transform::velSetColorTransform(const kiln::Ref<ColorTransform>& value)
{
    velObj->velSetColorTransform(value);
    return value;
}

kiln::Ref<ColorTransform> Transform::velGetColorTransform() const { return velObj->velGetColorTransform(); }

} // namespace velum::geom
