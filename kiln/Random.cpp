/*
 * Seeds the C rand() generator, either from a given value or from process id and time, and builds
 * doubles in [0, 1) from its draws.
 */
#include "kiln/Random.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kiln {

void seedRandomWith(unsigned seed)
{
    std::srand(seed);
    (void)std::rand();
}

void seedRandom()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    uint32_t pid = uint32_t(getpid());
    uint32_t t = uint32_t(tv.tv_sec) * 1000000u + uint32_t(tv.tv_usec);
    seedRandomWith(((pid << 16) | pid) ^ t);
}

double random()
{
    uint32_t r1 = uint32_t(std::rand());
    uint32_t r2 = uint32_t(std::rand());
    uint32_t r3 = uint32_t(std::rand());
    // In 32-bit arithmetic r3 << 24 keeps only r3's low 8 bits, which fill bits 24-31 above the
    // two 12-bit pieces.
    uint32_t bits = (r1 & 0xFFF) | ((r2 & 0xFFF) << 12) | (r3 << 24);
    return bits * (1.0 / 4294967296.0);
}

} // namespace kiln
