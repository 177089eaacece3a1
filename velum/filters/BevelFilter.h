// Highlight and shadow along the object's edges as if lit from the side opposite `angle`:
// `bevelType` "inner" (inside the shape), "outer" (outside it) or "full" (both). The placement has
// its own name because `type` names the filter kind.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class BevelFilter : public BitmapFilter {
public:
    explicit BevelFilter(double distance = 4, double angle = 45, int highlightColor = 0xFFFFFF,
        double highlightAlpha = 1, int shadowColor = 0, double shadowAlpha = 1, double blurX = 4, double blurY = 4,
        double strength = 1, int quality = 1, std::string bevelType = "inner", bool knockout = false)
        : BitmapFilter("bevel")
        , distance(distance)
        , angle(angle)
        , highlightColor(highlightColor)
        , highlightAlpha(highlightAlpha)
        , shadowColor(shadowColor)
        , shadowAlpha(shadowAlpha)
        , blurX(blurX)
        , blurY(blurY)
        , strength(strength)
        , quality(quality)
        , bevelType(std::move(bevelType))
        , knockout(knockout)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.BevelFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    double distance;
    double angle;
    int highlightColor;
    double highlightAlpha;
    int shadowColor;
    double shadowAlpha;
    double blurX;
    double blurY;
    double strength;
    int quality;
    std::string bevelType;
    bool knockout;

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
