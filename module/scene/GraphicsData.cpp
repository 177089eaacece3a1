/*
 * Replays one drawing datum as the graphics-list calls for its kind; the fields that belong to the
 * other kinds are ignored.
 */
#include "module/scene/GraphicsData.h"

namespace velum::platform {

void GraphicsData::drawInto(GraphicsList& list) const
{
    switch (kind) {
    case Kind::SolidFill:
        list.beginFill(rgb, alpha);
        return;
    case Kind::GradientFill:
        list.beginGradientFill(gradient);
        return;
    case Kind::BitmapFill:
        // A bitmap fill without a surface makes no call, so the list's fill state stays as it was.
        if (surface)
            list.beginBitmapFill(surface, matrix, repeat, smooth);
        return;
    case Kind::Stroke: {
        // lineStyle always comes first, with the solid colour or black at full alpha for any other
        // fill; a gradient or bitmap fill then replaces the line's paint with a second call.
        const bool solid = fill && fill->kind == Kind::SolidFill;
        list.lineStyle(thickness, solid ? fill->rgb : 0, solid ? fill->alpha : 1, pixelHinting, scaleMode, caps, joints,
                       miterLimit);
        if (fill && fill->kind == Kind::GradientFill)
            list.lineGradientStyle(fill->gradient);
        else if (fill && fill->kind == Kind::BitmapFill && fill->surface)
            list.lineBitmapStyle(fill->surface, fill->matrix, fill->repeat, fill->smooth);
        return;
    }
    case Kind::Path:
        list.drawPath(commands, data, evenOdd);
        return;
    case Kind::TrianglePath:
        list.drawTriangles(vertices, indices, uvt, culling, {}, 0, std::nullopt);
        return;
    case Kind::EndFill:
        list.endFill();
        return;
    }
}

} // namespace velum::platform
