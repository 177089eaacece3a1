/*
 * The base clone raises, so only overriding filter classes can be cloned.
 */
#include "filters/BitmapFilter.h"

#include "runtime/Exception.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> BitmapFilter::clone() const { kiln::raise(std::string("clone not implemented")); }

} // namespace velum::filters
