// The base of the framework's error objects, thrown as exception payloads: a message and a
// numeric id. The family is small enough to live in its headers.
#pragma once

#include "kiln/Dynamic.h"

#include <string>

namespace velum::errors {

class Error : public kiln::Object {
public:
    // The message is kept as given; a null id gives errorID 0.
    explicit Error(kiln::Dynamic message = {}, const kiln::Dynamic& id = {})
        : message(std::move(message))
        , errorID(id.toInt())
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.errors.Error"; }

    // The message as text.
    [[nodiscard]] std::string toString() const override { return message.toString(); }
    [[nodiscard]] virtual std::string getStackTrace() const { return {}; }

    // No constructor sets it.
    kiln::Dynamic name;
    kiln::Dynamic message;
    int errorID;
};

} // namespace velum::errors
