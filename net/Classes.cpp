/*
 * Registers no classes with the runtime; registerClasses does nothing.
 */
#include "net/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::net {

void registerClasses() { }

} // namespace velum::net
