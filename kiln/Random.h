// The standard random source: the C library's rand(), seeded once at start-up.
#pragma once

namespace kiln {

// Seeds srand from ((pid << 16) | pid) XOR (seconds * 1000000 + microseconds) in 32-bit
// arithmetic and throws one rand() value away.
void seedRandom();
// Seeds from a given value the same way (for tests), then throws one value away.
void seedRandomWith(unsigned seed);
// A uniform double in [0, 1) from three rand() draws.
double random();

} // namespace kiln
