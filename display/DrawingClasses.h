// Registration of the drawing classes (bitmap data, bitmaps, graphics, tile sheets, Perlin
// noise) with the runtime, after the display-list classes.
#pragma once

namespace velum::display {

void registerDrawingClasses();

} // namespace velum::display
