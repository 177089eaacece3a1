/*
 * Reads and writes a header's name and value by field name; other names read as an empty value and
 * are ignored when written.
 */
#include "velum/net/URLRequestHeader.h"

namespace velum::net {

kiln::Dynamic URLRequestHeader::getField(const std::string& field) const
{
    if (field == "name")
        return name;
    if (field == "value")
        return value;
    return {};
}

void URLRequestHeader::setField(const std::string& field, const kiln::Dynamic& v)
{
    if (field == "name")
        name = v.toString();
    else if (field == "value")
        value = v.toString();
}

} // namespace velum::net
