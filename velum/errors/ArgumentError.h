// An argument that does not fit the operation (a child that is not in the container, ...).
#pragma once

#include "velum/errors/Error.h"

namespace velum::errors {

class ArgumentError : public Error {
public:
    explicit ArgumentError(kiln::Dynamic message = {}, const kiln::Dynamic& id = {})
        : Error(std::move(message), id)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.errors.ArgumentError"; }
};

} // namespace velum::errors
