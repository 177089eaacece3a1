// The trace output: "%s:%d: %s\n" on standard output, "?" and 0 when no position is known.
#pragma once

#include "kiln/Dynamic.h"

#include <string>

namespace kiln {

struct PosInfo {
    std::string fileName = "?";
    int lineNumber = 0;
    std::string className;
    std::string methodName;
};

void trace(const Dynamic& value, const PosInfo& pos = {});

} // namespace kiln
