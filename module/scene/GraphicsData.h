// Drawing data: one fill, stroke, path, triangle mesh or end of fill, kept as a value and drawn
// later into any graphics list. Drawing a datum makes exactly the graphics-list calls the
// equivalent drawing operation makes, so the two draw the same picture.
#pragma once

#include "module/scene/GraphicsList.h"

#include <memory>
#include <optional>
#include <vector>

namespace velum::platform {

struct GraphicsData {
    enum class Kind { SolidFill, GradientFill, BitmapFill, Stroke, Path, TrianglePath, EndFill };
    Kind kind = Kind::EndFill;

    // Solid fill (and a stroke's solid colour).
    uint32_t rgb = 0;
    double alpha = 1;
    // Gradient fill.
    GradientStyle gradient;
    // Bitmap fill: a fill without a surface draws as beginBitmapFill with no bitmap, which
    // changes nothing.
    std::shared_ptr<Surface> surface;
    std::optional<Matrix> matrix;
    bool repeat = true;
    bool smooth = false;
    // Stroke: lineStyle's arguments, and what the line is painted with (a solid, gradient or
    // bitmap fill; none paints it in lineStyle's default black).
    std::optional<double> thickness;
    bool pixelHinting = false;
    int scaleMode = 0, caps = 0, joints = 0;
    double miterLimit = 3;
    std::shared_ptr<const GraphicsData> fill;
    // Path.
    std::vector<int> commands;
    std::vector<double> data;
    bool evenOdd = true;
    // Triangle path (culling as drawTriangles takes it: -1, 0 or 1).
    std::vector<double> vertices;
    std::vector<int> indices;
    std::vector<double> uvt;
    int culling = 0;

    // Draws the datum into `list`.
    void drawInto(GraphicsList& list) const;
};

} // namespace velum::platform
