/*
 * Builds the native datum of a triangle mesh. The constructor replaces only a null vertex array
 * with an empty one. Indices and uvt data stay null when they are not given, and are sent that
 * way.
 */
#include "velum/display/GraphicsTrianglePath.h"

#include "velum/native/Loader.h"

namespace velum::display {

GraphicsTrianglePath::GraphicsTrianglePath(kiln::Ref<kiln::Array> vertices, kiln::Ref<kiln::Array> indices,
                                           kiln::Ref<kiln::Array> uvtData, TriangleCulling culling)
    : IGraphicsData({})
    , vertices(vertices ? std::move(vertices) : kiln::make<kiln::Array>())
    , indices(std::move(indices))
    , uvtData(std::move(uvtData))
    , culling(culling)
{
    velSync();
}

// Each call sends the current fields, so a culling or array changed after construction draws as
// changed.
void GraphicsTrianglePath::velSync()
{
    // The culling code is the enumeration's index minus one, as drawTriangles sends it.
    velHandle = vel_gfx_data_triangle_path(vertices, indices, uvtData, int(culling) - 1);
}

void GraphicsTrianglePath::velStaticInit()
{
    vel_gfx_data_triangle_path = Loader::load("vel_gfx_data_triangle_path", 4);
}

} // namespace velum::display
