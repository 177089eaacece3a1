// Registration of the display classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::display {

void registerClasses();

} // namespace velum::display
