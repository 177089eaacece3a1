/*
 * Shows a bitmap as vector content: whenever the smoothing or the bitmap data changes, velRebuild
 * redraws one rectangle filled with the bitmap data. The constructor sets snapping, then
 * smoothing, then the data, so the only rebuild that draws is the one after the data is set.
 */
#include "velum/display/Bitmap.h"

#include "velum/display/Graphics.h"
#include "velum/geom/Matrix.h"

namespace velum::display {

Bitmap::Bitmap(kiln::Ref<BitmapData> data, std::optional<PixelSnapping> pixelSnapping, bool smooth)
    : DisplayObject(vel_create_display_object(), "Bitmap")
{
    setPixelSnapping(pixelSnapping ? *pixelSnapping : PixelSnapping::AUTO);
    velSetSmoothing(smooth);
    // With null data the setter is skipped and nothing is drawn.
    if (data)
        velSetBitmapData(data);
}

bool Bitmap::velSetSmoothing(bool value)
{
    smoothing = value;
    velRebuild();
    return value;
}

kiln::Ref<BitmapData> Bitmap::velSetBitmapData(const kiln::Ref<BitmapData>& value)
{
    bitmapData = value;
    velRebuild();
    return value;
}

void Bitmap::velRebuild()
{
    if (velHandle.isNull() || !bitmapData)
        return;
    kiln::Ref<Graphics> g = graphics();
    // Clearing first keeps each rebuild to a single rectangle instead of stacking fills.
    g->clear();
    g->beginBitmapFill(bitmapData, nullptr, false, smoothing);
    // Width before height: each is one native query, made in this order.
    int width = bitmapData->width();
    int height = bitmapData->height();
    g->drawRect(0, 0, width, height);
    g->endFill();
}

} // namespace velum::display
