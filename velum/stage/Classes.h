// Registration of the stage classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::stage {

void registerClasses();

} // namespace velum::stage
