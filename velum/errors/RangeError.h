// An index or value outside the range the operation accepts; its errorID is always 0.
#pragma once

#include "velum/errors/Error.h"

namespace velum::errors {

class RangeError : public Error {
public:
    explicit RangeError(std::string message = {})
        : Error(std::move(message), 0)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.errors.RangeError"; }
};

} // namespace velum::errors
