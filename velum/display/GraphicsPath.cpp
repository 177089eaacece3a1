/*
 * Keeps a drawing path as two growing arrays, one of command codes and one of the numbers those
 * codes take, and builds its native datum from them. The constructor, velSync and append all turn
 * null arrays into empty ones, so callers can build or send without checks. Appended commands
 * reach the datum only when velSync runs again, as Graphics does before drawing.
 */
#include "velum/display/GraphicsPath.h"

#include "velum/native/Loader.h"

namespace velum::display {

GraphicsPath::GraphicsPath(kiln::Ref<kiln::Array> commands, kiln::Ref<kiln::Array> data, std::string winding)
    : IGraphicsData({})
    , commands(commands ? std::move(commands) : kiln::make<kiln::Array>())
    , data(data ? std::move(data) : kiln::make<kiln::Array>())
    , winding(std::move(winding))
{
    velSync();
}

void GraphicsPath::velSync()
{
    if (!commands)
        commands = kiln::make<kiln::Array>();
    if (!data)
        data = kiln::make<kiln::Array>();
    // Only the exact string evenOdd sends true; any other winding, nonZero included, sends false.
    velHandle = vel_gfx_data_path(commands, data, winding == GraphicsPathWinding::EVEN_ODD);
}

// The data array has no separators, so each code must be followed by exactly its count of numbers.
// For example, moveTo(10, 20) then curveTo(1, 2, 3, 4) leaves commands [1, 3] and data [10, 20, 1,
// 2, 3, 4].
void GraphicsPath::append(int command, std::initializer_list<double> numbers)
{
    if (!commands)
        commands = kiln::make<kiln::Array>();
    if (!data)
        data = kiln::make<kiln::Array>();
    commands->items.emplace_back(command);
    for (double v : numbers)
        data->items.emplace_back(v);
}

void GraphicsPath::moveTo(double x, double y) { append(1, {x, y}); }
void GraphicsPath::lineTo(double x, double y) { append(2, {x, y}); }
void GraphicsPath::curveTo(double controlX, double controlY, double anchorX, double anchorY)
{
    append(3, {controlX, controlY, anchorX, anchorY});
}
// For example, wideMoveTo(5, 7) appends code 4 and the numbers 0, 0, 5, 7.
void GraphicsPath::wideMoveTo(double x, double y) { append(4, {0, 0, x, y}); }
void GraphicsPath::wideLineTo(double x, double y) { append(5, {0, 0, x, y}); }
void GraphicsPath::cubicCurveTo(double controlX1, double controlY1, double controlX2, double controlY2, double anchorX,
                                double anchorY)
{
    append(6, {controlX1, controlY1, controlX2, controlY2, anchorX, anchorY});
}

void GraphicsPath::velStaticInit() { vel_gfx_data_path = Loader::load("vel_gfx_data_path", 3); }

} // namespace velum::display
