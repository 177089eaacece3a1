/*
 * Wraps a native tile sheet. The constructor makes the sheet from the bitmap data's handle,
 * addTileRect registers rectangles through a native primitive, and drawing goes through Graphics.
 * velStaticInit must run first so that both primitives are loaded.
 */
#include "velum/display/Tilesheet.h"

#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/native/Loader.h"

namespace velum::display {

Tilesheet::Tilesheet(kiln::Ref<BitmapData> image)
    : velBitmap(std::move(image))
{
    // A null bitmap passes a null Dynamic as the handle.
    velHandle = vel_tilesheet_create(velBitmap ? velBitmap->velHandle : kiln::Dynamic());
}

void Tilesheet::drawTiles(Graphics& graphics, const kiln::Ref<kiln::Array>& data, bool smooth, int flags)
{
    graphics.drawTiles(kiln::Ref<Tilesheet>(this), data, smooth, flags);
}

int Tilesheet::addTileRect(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<geom::Point>& centre)
{
    return vel_tilesheet_add_rect.callInt(velHandle, rect, centre);
}

void Tilesheet::velStaticInit()
{
    // The numbers given match each primitive's argument count.
    vel_tilesheet_create = Loader::load("vel_tilesheet_create", 1);
    vel_tilesheet_add_rect = Loader::load("vel_tilesheet_add_rect", 3);
}

} // namespace velum::display
