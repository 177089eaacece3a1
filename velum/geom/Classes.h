// Registration of the geom classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::geom {

void registerClasses();

} // namespace velum::geom
