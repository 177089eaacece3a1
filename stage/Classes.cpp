/*
 * Provides registerClasses for the stage; its body is empty and registers nothing.
 */
#include "stage/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::stage {

void registerClasses() { }

} // namespace velum::stage
