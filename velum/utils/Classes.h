// Registration of the utils classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::utils {

void registerClasses();

} // namespace velum::utils
