/*
 * Registers the base filter class and six filter classes by name with the shared class registry.
 * Each concrete class gets a factory that makes a default-constructed instance.
 */
#include "velum/filters/Classes.h"

#include "velum/filters/BevelFilter.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/filters/BlurFilter.h"
#include "velum/filters/ColorMatrixFilter.h"
#include "velum/filters/ConvolutionFilter.h"
#include "velum/filters/DropShadowFilter.h"
#include "velum/filters/GlowFilter.h"
#include "kiln/ClassRegistry.h"

namespace velum::filters {

namespace {

    // Returns the new filter as a plain object reference, the form a registry factory gives back.
    template <class T> kiln::Ref<kiln::Object> makeDefault() { return kiln::Ref<kiln::Object>(kiln::make<T>()); }

} // namespace

void registerClasses()
{
    auto& registry = kiln::ClassRegistry::instance();
    // The base has no usable instances of its own: it cannot be cloned into a filter list.
    registry.add({"velum.filters.BitmapFilter", {}, nullptr});
    // Each factory builds the filter with all constructor defaults, e.g. a BlurFilter of 4 by 4
    // pixels with quality 1.
    registry.add({"velum.filters.BlurFilter", {}, &makeDefault<BlurFilter>});
    registry.add({"velum.filters.DropShadowFilter", {}, &makeDefault<DropShadowFilter>});
    registry.add({"velum.filters.GlowFilter", {}, &makeDefault<GlowFilter>});
    registry.add({"velum.filters.ColorMatrixFilter", {}, &makeDefault<ColorMatrixFilter>});
    registry.add({"velum.filters.ConvolutionFilter", {}, &makeDefault<ConvolutionFilter>});
    registry.add({"velum.filters.BevelFilter", {}, &makeDefault<BevelFilter>});
}

} // namespace velum::filters
