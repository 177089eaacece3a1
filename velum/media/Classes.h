// Registration of the media classes with the runtime: their class-table entries and their
// static initialisers (which load their native primitives), in a fixed order.
#pragma once

namespace velum::media {

void registerClasses();

} // namespace velum::media
