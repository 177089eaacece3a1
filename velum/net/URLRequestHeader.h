// One extra header of a request; the transfer layer reads its "name" and "value" by name.
#pragma once

#include "kiln/Dynamic.h"

#include <string>

namespace velum::net {

class URLRequestHeader : public kiln::Object {
public:
    explicit URLRequestHeader(std::string name = {}, std::string value = {})
        : name(std::move(name))
        , value(std::move(value))
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.net.URLRequestHeader"; }

    [[nodiscard]] kiln::Dynamic getField(const std::string& field) const override;
    void setField(const std::string& field, const kiln::Dynamic& v) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"name", "value"}; }

    std::string name;
    std::string value;
};

} // namespace velum::net
