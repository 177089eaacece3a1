// A read past the end of the available data.
#pragma once

#include "velum/errors/Error.h"

namespace velum::errors {

class EOFError : public Error {
public:
    EOFError()
        : Error("End of file was encountered", 2030)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.errors.EOFError"; }
};

} // namespace velum::errors
