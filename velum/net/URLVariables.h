// Form variables: open-ended string fields, one per variable, kept in the order they were first
// set. Decodes and encodes the application/x-www-form-urlencoded text of a query or a body, and
// reflects its variables as fields so that the native module and dynamic callers see them.
#pragma once

#include "kiln/Dynamic.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velum::net {

class URLVariables : public kiln::Object {
public:
    // With a source, starts with the variables `decode(source)` gives; otherwise with none.
    explicit URLVariables(const std::optional<std::string>& source = std::nullopt);
    [[nodiscard]] std::string className() const override { return "velum.net.URLVariables"; }

    // Replaces every variable by those of `source`: pairs separated by "&" or ";", each split at
    // its first "=" into a name and a value, both URL-decoded ("+" is a space, "%hh" a byte).
    // A pair without "=" is a variable with the empty value; a pair starting with "=" is
    // skipped; a later pair of the same name overwrites the earlier value in its place.
    virtual void decode(const std::string& source);
    // "name=value" pairs joined with "&", in field order, each side URL-encoded: ASCII letters,
    // digits, "-", "_" and "." stay, every other byte is "%" and two upper-case hex digits.
    [[nodiscard]] std::string toString() const override;

    // The variables as fields. Any value is stored as its text; an unknown name reads as null.
    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override;

    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& variables() const { return m_variables; }

    // The two halves of the text form, on bytes.
    [[nodiscard]] static std::string urlEncode(const std::string& text);
    // A "%" that is not followed by two more characters stays as it is.
    [[nodiscard]] static std::string urlDecode(const std::string& text);

private:
    // Name and value of every variable, in the order the names first appeared.
    std::vector<std::pair<std::string, std::string>> m_variables;
};

} // namespace velum::net
