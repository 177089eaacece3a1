/*
 * Registers no utils classes: the function body is empty.
 */
#include "utils/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::utils {

void registerClasses() { }

} // namespace velum::utils
