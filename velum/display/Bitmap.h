// The display object that shows a bitmap data: a plain native display object whose vector
// content is one rectangle filled with the bitmap data. The fill refers to the native pixels
// themselves, so pixels written later show at the next render without any call here.
#pragma once

#include "velum/display/BitmapData.h"
#include "velum/display/DisplayObject.h"

#include <optional>

namespace velum::display {

class Bitmap : public DisplayObject {
public:
    // No pixel snapping given means AUTO.
    explicit Bitmap(kiln::Ref<BitmapData> bitmapData = nullptr, std::optional<PixelSnapping> pixelSnapping = std::nullopt,
                    bool smoothing = false);
    [[nodiscard]] std::string className() const override { return "velum.display.Bitmap"; }

    // Both store the value, redraw and return it; setting null bitmap data keeps the picture.
    bool setSmoothing(bool value) { return velSetSmoothing(value); }
    kiln::Ref<BitmapData> setBitmapData(const kiln::Ref<BitmapData>& value) { return velSetBitmapData(value); }

    // Read directly; written through the setters. One bitmap data may be shown by several
    // bitmaps.
    kiln::Ref<BitmapData> bitmapData;
    bool smoothing = false;

protected:
    // What the public setters above do, as overridable steps for subclasses.
    // Both setters store the value, redraw and return the value.
    virtual bool velSetSmoothing(bool value);
    // Null keeps the picture drawn last.
    virtual kiln::Ref<BitmapData> velSetBitmapData(const kiln::Ref<BitmapData>& value);
    // Clears the graphics and fills a rectangle of the bitmap data's size with it (not
    // repeated, smoothed as `smoothing` says); nothing without a handle or bitmap data.
    virtual void velRebuild();
};

} // namespace velum::display
