/*
 * Converts between form-encoded text and an ordered list of name/value string pairs, and exposes
 * that list as dynamic fields. decode splits the source and fills m_variables through urlDecode,
 * and toString rebuilds text through urlEncode. getField, setField and fieldNames read and change
 * the same vector, so decoded text, fields set by callers and the text produced all share one
 * list.
 */
#include "velum/net/URLVariables.h"

#include <unordered_map>

namespace velum::net {

namespace {

// A character that is not a hex digit counts as 0: the decoder never rejects text, it reads
// what it can of it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A "%zz" therefore decodes to a zero byte instead of being rejected.
    return 0;
}

// Only these ASCII characters pass through urlEncode unchanged; any other byte, "~" and "+"
// included, is escaped.
bool staysInEncoding(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.';
}

} // namespace

URLVariables::URLVariables(const std::optional<std::string>& source)
{
    if (source)
        decode(*source);
}

std::string URLVariables::urlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Because "+" becomes a space here, a literal plus has to arrive as "%2B", which is what
        // urlEncode writes for it.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string URLVariables::urlEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Cast to unsigned so that bytes of 0x80 and above shift into the range 8 to 15 and index
        // the digit table correctly. For example, a space (0x20) becomes "%20".
        auto c = static_cast<unsigned char>(ch);
        if (staysInEncoding(c)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void URLVariables::decode(const std::string& source)
{
    // Clearing first is what makes decode replace the variables rather than add to them.
    m_variables.clear();
    // Where each name sits, so that long sources with repeated names decode in linear time.
    std::unordered_map<std::string, size_t> index;
    size_t start = 0;
    for (;;) {
        size_t end = source.find_first_of("&;", start);
        std::string part = source.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = part.find('=');
        // A pair with no "=" gives npos here, which passes this test and yields an empty value.
        // Only a "=" at position 0 skips the pair.
        if (eq != 0) {
            std::string name = urlDecode(part.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : urlDecode(part.substr(eq + 1));
            // The map records the vector slot of the first occurrence of each name. For
            // "a=1&b=2;a=3", a takes slot 0 and b takes slot 1, and the third pair overwrites slot
            // 0, giving [(a,3),(b,2)].
            auto [it, fresh] = index.try_emplace(name, m_variables.size());
            if (fresh)
                m_variables.emplace_back(std::move(name), std::move(value));
            else
                m_variables[it->second].second = std::move(value);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

std::string URLVariables::toString() const
{
    std::string out;
    bool first = true;
    for (const auto& [name, value] : m_variables) {
        if (!first)
            out += '&';
        first = false;
        out += urlEncode(name);
        out += '=';
        out += urlEncode(value);
    }
    return out;
}

kiln::Dynamic URLVariables::getField(const std::string& name) const
{
    // Linear search by exact name. The stored string converts to a Dynamic on return.
    for (const auto& [n, v] : m_variables)
        if (n == name)
            return v;
    return {};
}

void URLVariables::setField(const std::string& name, const kiln::Dynamic& value)
{
    // The value is turned into text before the search, so a field of any type is stored as its
    // string form.
    std::string text = value.toString();
    for (auto& [n, v] : m_variables) {
        if (n == name) {
            v = std::move(text);
            return;
        }
    }
    // A new name goes at the end, after every decoded or earlier-set variable.
    m_variables.emplace_back(name, std::move(text));
}

std::vector<std::string> URLVariables::fieldNames() const
{
    std::vector<std::string> names;
    names.reserve(m_variables.size());
    for (const auto& variable : m_variables)
        names.push_back(variable.first);
    return names;
}

} // namespace velum::net
