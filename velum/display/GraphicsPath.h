// A path as drawing data: draws as Graphics::drawPath(commands, data, winding). The building
// operations append one command and its numbers (GraphicsPathCommand codes: 1 move, 2 line,
// 3 quadratic curve, 4 wide move, 5 wide line, 6 cubic curve).
#pragma once

#include "velum/display/GraphicsPathWinding.h"
#include "velum/display/IGraphicsData.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <initializer_list>
#include <string>

namespace velum::display {

class GraphicsPath : public IGraphicsData {
public:
    explicit GraphicsPath(kiln::Ref<kiln::Array> commands = nullptr, kiln::Ref<kiln::Array> data = nullptr,
                          std::string winding = GraphicsPathWinding::EVEN_ODD);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsPath"; }
    void velSync() override;

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void cubicCurveTo(double controlX1, double controlY1, double controlX2, double controlY2, double anchorX, double anchorY);
    // The wide forms take four numbers, the first two unused, so that every command of a path
    // can take the same room.
    void wideMoveTo(double x, double y);
    void wideLineTo(double x, double y);

    // Null arrays are replaced by empty ones.
    kiln::Ref<kiln::Array> commands;
    kiln::Ref<kiln::Array> data;
    std::string winding;

    static void velStaticInit();

private:
    void append(int command, std::initializer_list<double> numbers);

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (commands, data, even-odd) -> datum
    static inline velum::Primitive vel_gfx_data_path;
};

} // namespace velum::display
