// A view onto one display object's matrix, colour transform and pixel bounds. It keeps no
// geometry of its own: every read asks the display object, which lets the native module fill a
// fresh value, so what it hands out are snapshots.
#pragma once

#include "kiln/Dynamic.h"

namespace velum::display {
class DisplayObject;
}

namespace velum::geom {

class ColorTransform;
class Matrix;
class Rectangle;

class Transform : public kiln::Object {
public:
    explicit Transform(kiln::Ref<display::DisplayObject> object);
    ~Transform() override;
    [[nodiscard]] std::string className() const override { return "velum.geom.Transform"; }

    [[nodiscard]] kiln::Ref<Matrix> matrix() const { return velGetMatrix(); }
    kiln::Ref<Matrix> setMatrix(const kiln::Ref<Matrix>& v) { return velSetMatrix(v); }
    [[nodiscard]] kiln::Ref<ColorTransform> colorTransform() const { return velGetColorTransform(); }
    kiln::Ref<ColorTransform> setColorTransform(const kiln::Ref<ColorTransform>& v) { return velSetColorTransform(v); }
    [[nodiscard]] kiln::Ref<Matrix> concatenatedMatrix() const { return velGetConcatenatedMatrix(); }
    [[nodiscard]] kiln::Ref<ColorTransform> concatenatedColorTransform() const
    {
        return velGetConcatenatedColorTransform();
    }
    [[nodiscard]] kiln::Ref<Rectangle> pixelBounds() const { return velGetPixelBounds(); }

    // The display object this view belongs to; the view keeps it alive.
    const kiln::Ref<display::DisplayObject> velObj;

protected:
    // What the public properties above do, as overridable steps for subclasses.
    [[nodiscard]] virtual kiln::Ref<Rectangle> velGetPixelBounds() const;
    // Passes the matrix to the display object and returns the same matrix.
    virtual kiln::Ref<Matrix> velSetMatrix(const kiln::Ref<Matrix>& value);
    [[nodiscard]] virtual kiln::Ref<Matrix> velGetMatrix() const;
    // The object's matrix combined with its ancestors'.
    [[nodiscard]] virtual kiln::Ref<Matrix> velGetConcatenatedMatrix() const;
    [[nodiscard]] virtual kiln::Ref<ColorTransform> velGetConcatenatedColorTransform() const;
    // Passes the colour transform to the display object and returns the same object.
    virtual kiln::Ref<ColorTransform> velSetColorTransform(const kiln::Ref<ColorTransform>& value);
    [[nodiscard]] virtual kiln::Ref<ColorTransform> velGetColorTransform() const;
};

} // namespace velum::geom
