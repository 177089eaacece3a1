#include "media/Classes.h"

#include "runtime/ClassRegistry.h"

namespace velum::media {

void registerClasses() { }

} // namespace velum::media
