// A blur of the object's pixels: `quality` passes of a box blur whose overall size is blurX by
// blurY pixels.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class BlurFilter : public BitmapFilter {
public:
    explicit BlurFilter(double blurX = 4, double blurY = 4, int quality = 1)
        : BitmapFilter("blur")
        , blurX(blurX)
        , blurY(blurY)
        , quality(quality)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.BlurFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    double blurX;
    double blurY;
    int quality;

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
