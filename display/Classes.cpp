/*
 * Defines registerClasses for the display namespace; its body registers nothing.
 */
#include "display/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::display {

void registerClasses() { }

} // namespace velum::display
