// Which triangles of a mesh are left out by their winding on screen. Unlike the other drawing
// enumerations the native module receives the index minus one (POSITIVE -1, NONE 0, NEGATIVE 1).
#pragma once

namespace velum::display {

enum class TriangleCulling { POSITIVE = 0, NONE = 1, NEGATIVE = 2 };

} // namespace velum::display
