/*
 * Defines registerDrawingClasses for the display namespace; its body registers nothing.
 */
#include "display/DrawingClasses.h"

#include "runtime/ClassRegistry.h"

namespace velum::display {

void registerDrawingClasses() { }

} // namespace velum::display
