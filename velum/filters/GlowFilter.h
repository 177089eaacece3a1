// A blurred, coloured halo around the object's shape (or inside it with `inner`); `knockout` hides
// the object.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class GlowFilter : public BitmapFilter {
public:
    // The defaults give a fully opaque red glow, 6 by 6 pixels, with strength 2 and quality 1. It
    // lies outside the shape, and the object stays shown.
    explicit GlowFilter(int color = 0xFF0000, double alpha = 1, double blurX = 6, double blurY = 6, double strength = 2,
        int quality = 1, bool inner = false, bool knockout = false)
        : BitmapFilter("glow")
        , color(color)
        , alpha(alpha)
        , blurX(blurX)
        , blurY(blurY)
        , strength(strength)
        , quality(quality)
        , inner(inner)
        , knockout(knockout)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.GlowFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    // A 24-bit 0xRRGGBB colour, stored as an int like the other filters' colours.
    int color;
    double alpha;
    double blurX;
    double blurY;
    double strength;
    // An integer count reflected through an int slot, so setField truncates any number given for
    // it.
    int quality;
    bool inner;
    bool knockout;

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
