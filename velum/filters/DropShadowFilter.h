// A shadow of the object's shape, offset by `distance` pixels in the direction `angle` (degrees),
// blurred and coloured; `inner` puts it inside the shape, `knockout` hides the object and keeps
// the shadow outside it, `hideObject` shows the shadow alone.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class DropShadowFilter : public BitmapFilter {
public:
    explicit DropShadowFilter(double distance = 4, double angle = 45, int color = 0, double alpha = 1, double blurX = 4,
        double blurY = 4, double strength = 1, int quality = 1, bool inner = false, bool knockout = false,
        bool hideObject = false)
        : BitmapFilter("dropShadow")
        , distance(distance)
        , angle(angle)
        , color(color)
        , alpha(alpha)
        , blurX(blurX)
        , blurY(blurY)
        , strength(strength)
        , quality(quality)
        , inner(inner)
        , knockout(knockout)
        , hideObject(hideObject)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.DropShadowFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    double distance;
    double angle;
    int color;
    double alpha;
    double blurX;
    double blurY;
    double strength;
    int quality;
    bool inner;
    bool knockout;
    bool hideObject;

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
