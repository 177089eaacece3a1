/*
 * Prints a traced value with its position, flushing so the line appears at once.
 */
#include "kiln/Trace.h"

#include <cstdio>

namespace kiln {

void trace(const Dynamic& value, const PosInfo& pos)
{
    std::printf("%s:%d: %s\n", pos.fileName.c_str(), pos.lineNumber, value.toString().c_str());
    std::fflush(stdout);
}

} // namespace kiln
