/*
 * Copies a blur filter and exposes blurX, blurY and quality by name after the base's `type`, for
 * the native module to read.
 */
#include "velum/filters/BlurFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> BlurFilter::clone() const { return kiln::make<BlurFilter>(blurX, blurY, quality); }

std::vector<BitmapFilter::NamedSlot> BlurFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    all.insert(all.end(),
        {
            {"blurX", &blurX},
            {"blurY", &blurY},
            {"quality", &quality},
        });
    return all;
}

} // namespace velum::filters
