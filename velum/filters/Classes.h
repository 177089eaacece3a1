// Registers the filter classes with the class registry.
#pragma once

namespace velum::filters {

void registerClasses();

} // namespace velum::filters
