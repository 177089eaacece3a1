/*
 * registerClasses adds nothing to the class table; its body is empty.
 */
#include "geom/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::geom {

void registerClasses() { }

} // namespace velum::geom
