/*
 * Implements the non-inline members of the runtime's object kinds. It builds the text forms of
 * arrays and anonymous objects, and keeps an anonymous object's fields as a vector of name/value
 * pairs in insertion order, searched linearly by name.
 */
#include "kiln/Values.h"

namespace kiln {

std::string Array::toString() const
{
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            s += ",";
        s += items[i].toString();
    }
    return s + "]";
}

std::string AnonObject::toString() const
{
    std::string s = "{";
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // For fields a = 1 and b = 2 this builds "{ a : 1, b : 2 }", while an object with no
        // fields prints as "{}".
        s += (i ? ", " : " ") + m_fields[i].first + " : " + m_fields[i].second.toString();
    }
    return s + (m_fields.empty() ? "}" : " }");
}

Dynamic AnonObject::getField(const std::string& name) const
{
    for (auto& [k, v] : m_fields)
        if (k == name)
            return v;
    // An absent field reads as a default-constructed Dynamic.
    return {};
}

void AnonObject::setField(const std::string& name, const Dynamic& value)
{
    for (auto& [k, v] : m_fields)
        if (k == name) {
            v = value;
            return;
        }
    // Only new names are appended, so fieldNames keeps the order of first insertion.
    m_fields.emplace_back(name, value);
}

bool AnonObject::hasField(const std::string& name) const
{
    for (auto& f : m_fields)
        if (f.first == name)
            return true;
    return false;
}

std::vector<std::string> AnonObject::fieldNames() const
{
    std::vector<std::string> names;
    for (auto& f : m_fields)
        names.push_back(f.first);
    return names;
}

Abstract::~Abstract() = default;

} // namespace kiln
