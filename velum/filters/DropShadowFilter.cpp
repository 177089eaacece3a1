/*
 * Copies a drop shadow filter and exposes its eleven settings by name after the base's `type`.
 */
#include "velum/filters/DropShadowFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> DropShadowFilter::clone() const
{
    // Every field is plain data, so passing all of them in the constructor's order gives a full
    // copy.
    return kiln::make<DropShadowFilter>(
        distance, angle, color, alpha, blurX, blurY, strength, quality, inner, knockout, hideObject);
}

std::vector<BitmapFilter::NamedSlot> DropShadowFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    // The names match the field names, and the native module reads them under those names.
    all.insert(all.end(),
        {
            {"distance", &distance},
            {"angle", &angle},
            {"color", &color},
            {"alpha", &alpha},
            {"blurX", &blurX},
            {"blurY", &blurY},
            {"strength", &strength},
            {"quality", &quality},
            {"inner", &inner},
            {"knockout", &knockout},
            {"hideObject", &hideObject},
        });
    return all;
}

} // namespace velum::filters
