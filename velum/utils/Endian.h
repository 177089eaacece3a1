// The two byte orders a byte array can read and write multi-byte values in.
#pragma once

// The C library defines BIG_ENDIAN and LITTLE_ENDIAN as macros; include its header first so
// that its include guard is set, then drop the two names so the constants below keep theirs.
#include <endian.h>
#undef BIG_ENDIAN
#undef LITTLE_ENDIAN

namespace velum::utils {

class Endian {
public:
    static constexpr const char* BIG_ENDIAN = "bigEndian";
    static constexpr const char* LITTLE_ENDIAN = "littleEndian";
};

} // namespace velum::utils
