// What a bitmap data can draw into itself: another bitmap data or a display object. The source
// draws itself onto the target surface through its own native primitive.
#pragma once

#include "kiln/Dynamic.h"

namespace velum::geom {
class ColorTransform;
class Matrix;
class Rectangle;
} // namespace velum::geom

namespace velum::display {

class IBitmapDrawable {
public:
    // `surface` is the native handle of the target bitmap data. The blend mode is passed on as
    // given (a name or null); matrix, colour transform and clip rectangle may be null.
    virtual void velDrawToSurface(const kiln::Dynamic& surface, const kiln::Ref<geom::Matrix>& matrix,
                                  const kiln::Ref<geom::ColorTransform>& colorTransform,
                                  const kiln::Dynamic& blendMode, const kiln::Ref<geom::Rectangle>& clipRect,
                                  bool smoothing)
        = 0;

protected:
    // Implementers are framework objects, owned and destroyed through their own references.
    ~IBitmapDrawable() = default;
};

} // namespace velum::display
