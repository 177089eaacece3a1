// Registration of the net classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::net {

void registerClasses();

} // namespace velum::net
