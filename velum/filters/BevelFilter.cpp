/*
 * Copies a bevel filter and exposes its twelve settings by name, after the base's `type`.
 */
#include "velum/filters/BevelFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> BevelFilter::clone() const
{
    // The arguments follow the constructor's order, so a new field must be added both here and to
    // the constructor, or copies lose it.
    return kiln::make<BevelFilter>(distance, angle, highlightColor, highlightAlpha, shadowColor, shadowAlpha, blurX,
        blurY, strength, quality, bevelType, knockout);
}

std::vector<BitmapFilter::NamedSlot> BevelFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    // These are the names getField and setField match; the placement is `bevelType` because the
    // base already holds `type`.
    all.insert(all.end(),
        {
            {"distance", &distance},
            {"angle", &angle},
            {"highlightColor", &highlightColor},
            {"highlightAlpha", &highlightAlpha},
            {"shadowColor", &shadowColor},
            {"shadowAlpha", &shadowAlpha},
            {"blurX", &blurX},
            {"blurY", &blurY},
            {"strength", &strength},
            {"quality", &quality},
            {"bevelType", &bevelType},
            {"knockout", &knockout},
        });
    return all;
}

} // namespace velum::filters
