/*
 * Defines registerClasses for the events namespace; its body registers nothing.
 */
#include "events/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::events {

void registerClasses() { }

} // namespace velum::events
