// Registration of the drawing classes (bitmap data, bitmaps, graphics, drawing data, tile sheets,
// Perlin noise) with the runtime, after the display-list classes.
#pragma once

namespace velum::display {

void registerDrawingClasses();

} // namespace velum::display
