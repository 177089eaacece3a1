/*
 * Builds the native datum of a bitmap fill from its public fields. The constructor syncs once, and
 * each later velSync rebuilds the datum from whatever the fields hold then.
 */
#include "velum/display/GraphicsBitmapFill.h"

#include "velum/display/BitmapData.h"
#include "velum/geom/Matrix.h"
#include "velum/native/Loader.h"

namespace velum::display {

GraphicsBitmapFill::GraphicsBitmapFill(kiln::Ref<BitmapData> bitmapData, kiln::Ref<geom::Matrix> matrix, bool repeat,
                                       bool smooth)
    : IGraphicsData({})
    , bitmapData(std::move(bitmapData))
    , matrix(std::move(matrix))
    , repeat(repeat)
    , smooth(smooth)
{
    velSync();
}

void GraphicsBitmapFill::velSync()
{
    // A null bitmap data sends a null handle in its place; the matrix goes through as given, null
    // included.
    velHandle = vel_gfx_data_bitmap_fill(bitmapData ? bitmapData->velHandle : kiln::Dynamic(), matrix, repeat, smooth);
}

void GraphicsBitmapFill::velStaticInit() { vel_gfx_data_bitmap_fill = Loader::load("vel_gfx_data_bitmap_fill", 4); }

} // namespace velum::display
