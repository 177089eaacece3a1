#include "velum/geom/Classes.h"

#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "kiln/ClassRegistry.h"

namespace velum::geom {

namespace {

template<class T>
kiln::ClassInfo creatable(const char* name)
{
    return {name, {}, [] { return kiln::Ref<kiln::Object>(kiln::make<T>()); }};
}

} // namespace

// None of the geometry classes loads primitives, so none has a static initialiser.
void registerClasses()
{
    auto& registry = kiln::ClassRegistry::instance();
    registry.add(creatable<Point>("velum.geom.Point"));
    registry.add(creatable<Rectangle>("velum.geom.Rectangle"));
    registry.add(creatable<Matrix>("velum.geom.Matrix"));
    registry.add(creatable<ColorTransform>("velum.geom.ColorTransform"));
}

} // namespace velum::geom
