// Framework values read by the vector-drawing primitives and by the drawing-data primitives,
// which must read them the same way to draw the same pictures.
#pragma once

#include "module/scene/GraphicsList.h"
#include "module/values/Module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velum::platform {

class Surface;

inline constexpr const char* kGfxKind = "velum.gfx";

// The numbers of a framework array; an empty list for anything else.
std::vector<double> numbers(value array);

// Whole numbers of an array (indices, commands, colours). NaN and numbers beyond the int64 range,
// whose conversion is undefined, become -1, which names no vertex or command.
template<class T>
std::vector<T> integers(value array)
{
    std::vector<T> out;
    for (double d : numbers(array))
        out.push_back(T(d > -9.2e18 && d < 9.2e18 ? int64_t(d) : -1));
    return out;
}

// A gradient from eight values: type, colours, alphas, ratios, matrix, spread, interpolation,
// focal point ratio.
GradientStyle gradientOf(const value* a);

// Defined with the primitives of their own families.
std::shared_ptr<Surface> surfaceOf(value v);
std::optional<Rect> rectOf(value v);
std::optional<Matrix> matrixOf(value v);

} // namespace velum::platform
