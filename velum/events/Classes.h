// Registration of the events classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::events {

void registerClasses();

} // namespace velum::events
