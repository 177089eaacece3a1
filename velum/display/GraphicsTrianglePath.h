// A triangle mesh as drawing data: draws as Graphics::drawTriangles(vertices, indices, uvtData,
// culling) with no vertex colours.
#pragma once

#include "velum/display/IGraphicsData.h"
#include "velum/display/TriangleCulling.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <string>

namespace velum::display {

class GraphicsTrianglePath : public IGraphicsData {
public:
    explicit GraphicsTrianglePath(kiln::Ref<kiln::Array> vertices = nullptr, kiln::Ref<kiln::Array> indices = nullptr,
                                  kiln::Ref<kiln::Array> uvtData = nullptr, TriangleCulling culling = TriangleCulling::NONE);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsTrianglePath"; }
    void velSync() override;

    kiln::Ref<kiln::Array> vertices;
    kiln::Ref<kiln::Array> indices;
    kiln::Ref<kiln::Array> uvtData;
    TriangleCulling culling;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (vertices, indices, uvt data, culling code as drawTriangles sends it) -> datum
    static inline velum::Primitive vel_gfx_data_triangle_path;
};

} // namespace velum::display
