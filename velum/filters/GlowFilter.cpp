/*
 * Copies a glow filter and exposes its eight settings by name after the base's `type`.
 */
#include "velum/filters/GlowFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> GlowFilter::clone() const
{
    // The arguments follow the constructor's order; a field left out here would reset to its
    // default in the copy.
    return kiln::make<GlowFilter>(color, alpha, blurX, blurY, strength, quality, inner, knockout);
}

std::vector<BitmapFilter::NamedSlot> GlowFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    all.insert(all.end(),
        {
            {"color", &color},
            {"alpha", &alpha},
            {"blurX", &blurX},
            {"blurY", &blurY},
            {"strength", &strength},
            {"quality", &quality},
            {"inner", &inner},
            {"knockout", &knockout},
        });
    return all;
}

} // namespace velum::filters
